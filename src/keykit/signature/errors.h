// Every failure text of SM2 signing, with its kind. Verification passes on the DER
// reader's texts.
#pragma once

#include <cstddef>

#include "base/result.h"

namespace keykit::signature::errors {

base::Error CannotSign();          // "sm2: private key cannot sign": d = n − 1
base::Error RandomSourceFailed();  // "crypto/rand: random source failed"
// "raw signature must be 64 bytes, got <size>" (kInvalidInput).
base::Error RawSignatureLength(std::size_t size);

}  // namespace keykit::signature::errors
