// SM2 public-key encryption (GB/T 32918.4) with its key-derivation function on SM3.
//
// A ciphertext is C1 = k·G, C2 = M xor KDF(x2 ‖ y2, |M|) and C3 = SM3(x2 ‖ M ‖ y2), where
// (x2, y2) = k·P. Three layouts of it:
//   c1c3c2  04 ‖ x1 ‖ y1 ‖ C3 ‖ C2   the standard's current order
//   c1c2c3  04 ‖ x1 ‖ y1 ‖ C2 ‖ C3   the older order
//   asn1    DER SEQUENCE { x1 INTEGER, y1 INTEGER, C3 OCTET STRING, C2 OCTET STRING }
//           (GM/T 0009, as OpenSSL writes it)
// The raw layouts are read with or without the 04 in front of C1.
#pragma once

#include <span>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "keykit/curve/curve.h"
#include "keykit/hdkey/keys.h"

namespace keykit::encryption {

enum class CipherFormat { kC1C3C2, kC1C2C3, kAsn1 };

// C3's size, and the smallest raw ciphertext: 04, C1, C3 and one byte of C2.
inline constexpr std::size_t kHashBytes = 32;

// KDF(z, out.size()): SM3(z ‖ ct) for ct = 1, 2, … as 4 big-endian bytes, concatenated and
// cut to out's size.
void DeriveKeyStream(base::ByteView z, std::span<std::uint8_t> out);

// The ciphertext of `plaintext` (not empty) for the public point `point` (on the curve),
// with a fresh k. Fails with "sm2: cannot encrypt an empty plaintext" or the random
// source's failure.
[[nodiscard]] base::Result<base::Bytes> Encrypt(const curve::AffinePoint& point,
                                                base::ByteView plaintext, CipherFormat format);

// Encrypt with the given k instead of a random one: for fixed vectors and tests only,
// since a k used twice gives away both plaintexts. Fails also with "sm2: k must be in
// 1 … n − 1 and give a non-zero key stream".
[[nodiscard]] base::Result<base::Bytes> EncryptWithK(const curve::AffinePoint& point,
                                                     base::ByteView plaintext, CipherFormat format,
                                                     const curve::U256& k);

// The plaintext of `ciphertext` for `key`. Every ciphertext that does not decrypt (a
// length or structure of no ciphertext, C1 off the curve, a zero key stream, C3 not
// matching) fails with the one text of errors::DecryptionFailed. The work on the private
// key takes time independent of it: a constant-time multiplication, then C3 compared with
// CRYPTO_memcmp.
[[nodiscard]] base::Result<base::SecretBytes> Decrypt(const hdkey::PrivateKey& key,
                                                      base::ByteView ciphertext,
                                                      CipherFormat format);

}  // namespace keykit::encryption
