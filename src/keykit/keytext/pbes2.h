// Password encryption of private key structures: PBES2 (PBKDF2 + AES-CBC) inside an
// EncryptedPrivateKeyInfo.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace keykit::keytext {

// Iteration counts above this are refused when decrypting. One PBKDF2 run is the whole
// cost of a hostile request that carries an encrypted key; at this bound the slowest PRF
// (HMAC-MD5 with two output blocks for AES-256) takes about 14 ms on one core here, SHA-1
// about 11 ms. Common tools write 2048; some write 10000.
inline constexpr std::int64_t kMaxPbkdf2Iterations = 10000;

// The EncryptedPrivateKeyInfo of `plain`: fresh 8-byte salt and 16-byte IV, PBKDF2 with
// HMAC-SHA1 and 2048 iterations, AES-256-CBC with PKCS #7 padding. Fails only when the
// random source or the cipher fails; nothing is returned then.
[[nodiscard]] base::Result<base::Bytes> EncryptPrivateKeyInfo(base::ByteView plain,
                                                              base::ByteView password);

// The decrypted content of an EncryptedPrivateKeyInfo (pad bytes left in place). Fails with
// "x509: unknown format", "x509: only support PBES2", "x509: only support PBKDF2",
// "x509: unknow encryption algorithm", "x509: unknown hash algorithm",
// "x509: invalid pbkdf2 iteration count", "x509: pbkdf2 iteration count too large",
// "x509: invalid encryption iv length" or "x509: encrypted data is not a multiple of the
// block size". Bytes after the structure are ignored.
[[nodiscard]] base::Result<base::SecretBytes> DecryptPrivateKeyInfo(base::ByteView der,
                                                                    base::ByteView password);

}  // namespace keykit::keytext
