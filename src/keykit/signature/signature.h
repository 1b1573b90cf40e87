// SM2 signatures over SM3: by default with the user ID "1234567812345678" and as the DER
// SEQUENCE { INTEGER r, INTEGER s }; also with another user ID, over a digest computed
// elsewhere, and as the 64 raw bytes r ‖ s.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"
#include "keykit/curve/curve.h"
#include "keykit/hdkey/keys.h"
#include "keykit/sm3/sm3.h"

namespace keykit::signature {

// The user ID of every signature unless a caller names another.
inline constexpr std::string_view kDefaultUserId = "1234567812345678";
// The longest user ID: its length in bits must fit ENTL's two bytes.
inline constexpr std::size_t kMaxUserIdBytes = 0xFFFF / 8;
// r ‖ s, 32 bytes each.
inline constexpr std::size_t kRawSignatureBytes = 64;

// The pair (r, s) of an SM2 signature. Each holds the integer's minimal two's-complement
// big-endian bytes, exactly as in its DER INTEGER, so that negative or oversized values
// read from outside stay visible to the range checks.
struct ECSignature {
  base::Bytes r;
  base::Bytes s;
};

// r and s of a signature just made, each in 1 … n − 1.
struct SignaturePair {
  curve::U256 r;
  curve::U256 s;
};

// DER of SEQUENCE { r, s } from non-negative big-endian magnitudes. Never fails.
base::Bytes EncodeECSignature(base::ByteView r, base::ByteView s);

// r ‖ s, each as 32 big-endian bytes.
base::Bytes EncodeRawSignature(const SignaturePair& pair);

// Reads 64 raw bytes r ‖ s. Fails with "raw signature must be 64 bytes, got N" for any
// other length; values are not range-checked here (verification does that).
[[nodiscard]] base::Result<ECSignature> DecodeRawSignature(base::ByteView sig);

// Reads the SEQUENCE of two INTEGERs at the start of `sig`; bytes after the SEQUENCE are
// ignored, elements after s inside it are refused. Fails with the DER reader's text.
[[nodiscard]] base::Result<ECSignature> DecodeECSignature(base::ByteView sig);

// Z = SM3(ENTL ‖ user_id ‖ a ‖ b ‖ xG ‖ yG ‖ xA ‖ yA) of the key at `point`, ENTL being
// the user ID's length in bits as two bytes; `user_id` holds at most kMaxUserIdBytes.
sm3::Digest UserIdDigest(const curve::AffinePoint& point,
                         std::string_view user_id = kDefaultUserId);

// e = SM3(Z ‖ data): the digest an SM2 signature of `data` by the key at `point` signs.
sm3::Digest MessageDigest(const curve::AffinePoint& point, base::ByteView data,
                          std::string_view user_id = kDefaultUserId);

// e = SM3(Z ‖ data) for a Z from UserIdDigest: what MessageDigest computes, for callers
// that sign or verify many texts with one key and user ID.
sm3::Digest MessageDigestWithZ(const sm3::Digest& z, base::ByteView data);

// The signature of the digest `e` (from MessageDigest, or from the caller) by `key`. Fails
// with "sm2: private key cannot sign" for d = n − 1, or when the random source fails.
[[nodiscard]] base::Result<SignaturePair> SignDigest(const hdkey::PrivateKey& key,
                                                     const sm3::Digest& e);

// (1 + d)^-1 mod n, which every signature by the key uses; absent for d = n − 1, which
// cannot sign.
[[nodiscard]] std::optional<base::SecretArray<32>> SigningInverse(const hdkey::PrivateKey& key);

// SignDigest with the key's SigningInverse computed beforehand (many signatures, one key).
[[nodiscard]] base::Result<SignaturePair> SignDigestWithInverse(
    const hdkey::PrivateKey& key, const base::SecretArray<32>& inverse, const sm3::Digest& e);

// The signature of `data` by `key` with the default user ID, DER of (r, s). Fails as
// SignDigest.
[[nodiscard]] base::Result<base::Bytes> Sign(const hdkey::PrivateKey& key, base::ByteView data);

// Whether `sig` is a signature of the digest `e` by `key`; false when r or s lies outside
// 1 … n − 1.
bool VerifyDigest(const hdkey::PublicKey& key, const sm3::Digest& e, const ECSignature& sig);

// VerifyDigest by the key prepared as `point`, for many verifications by one key.
bool VerifyDigest(const curve::PreparedPoint& point, const sm3::Digest& e, const ECSignature& sig);

// Whether `sig` is a signature of `data` by `key`. Fails with the DER reader's text only
// when `sig` is not the SEQUENCE of two INTEGERs; a signature that does not verify, or
// whose r or s lies outside 1 … n − 1, is false.
[[nodiscard]] base::Result<bool> Verify(const hdkey::PublicKey& key, base::ByteView data,
                                        base::ByteView sig);

}  // namespace keykit::signature
