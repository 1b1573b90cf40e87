// SM2 signatures with the user ID "1234567812345678" over SM3, as the DER SEQUENCE
// { INTEGER r, INTEGER s }.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "keykit/hdkey/keys.h"

namespace keykit::signature {

// The pair (r, s) of an SM2 signature. Each holds the integer's minimal two's-complement
// big-endian bytes, exactly as in its DER INTEGER, so that negative or oversized values
// read from outside stay visible to the range checks.
struct ECSignature {
  base::Bytes r;
  base::Bytes s;
};

// DER of SEQUENCE { r, s } from non-negative big-endian magnitudes. Never fails.
base::Bytes EncodeECSignature(base::ByteView r, base::ByteView s);

// Reads the SEQUENCE of two INTEGERs at the start of `sig`; bytes after the SEQUENCE are
// ignored, elements after s inside it are refused. Fails with the DER reader's text.
[[nodiscard]] base::Result<ECSignature> DecodeECSignature(base::ByteView sig);

// The signature of `data` by `key`, DER of (r, s). Fails with "sm2: private key cannot sign"
// for d = n − 1, or when the random source fails.
[[nodiscard]] base::Result<base::Bytes> Sign(const hdkey::PrivateKey& key, base::ByteView data);

// Whether `sig` is a signature of `data` by `key`. Fails with the DER reader's text only
// when `sig` is not the SEQUENCE of two INTEGERs; a signature that does not verify, or
// whose r or s lies outside 1 … n − 1, is false.
[[nodiscard]] base::Result<bool> Verify(const hdkey::PublicKey& key, base::ByteView data,
                                        base::ByteView sig);

}  // namespace keykit::signature
