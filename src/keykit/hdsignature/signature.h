// SM2 signatures as bytes: the DER SEQUENCE { INTEGER r, INTEGER s }.
#pragma once

#include "base/bytes.h"
#include "base/result.h"

namespace hdsignature {

// The pair (r, s) of an SM2 signature. Each holds the integer's minimal two's-complement
// big-endian bytes, exactly as in its DER INTEGER, so that negative or oversized values
// read from outside stay visible to the range checks.
struct ECSignature {
  base::Bytes R;
  base::Bytes S;
};

// DER of SEQUENCE { r, s } from non-negative big-endian magnitudes. Never fails.
base::Bytes EncodeECSignature(base::ByteView r, base::ByteView s);

// Reads the SEQUENCE of two INTEGERs at the start of `sig`; bytes after the SEQUENCE are
// ignored, elements after s inside it are refused. Fails with the DER reader's text.
[[nodiscard]] base::Result<ECSignature> DecodeECSignature(base::ByteView sig);

}  // namespace hdsignature
