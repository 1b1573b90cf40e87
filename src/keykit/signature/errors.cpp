/*
 * Builds the errors of SM2 signing: a key that cannot sign and a raw signature of the wrong length
 * count as invalid input, a failed random source as internal.
 */
#include "keykit/signature/errors.h"

#include <string>

namespace keykit::signature::errors {

base::Error CannotSign() {
  return base::Error(base::ErrorKind::kInvalidInput, "sm2: private key cannot sign");
}

base::Error RandomSourceFailed() {
  return base::Error(base::ErrorKind::kInternal, "crypto/rand: random source failed");
}

base::Error RawSignatureLength(std::size_t size) {
  return base::Error(base::ErrorKind::kInvalidInput,
                     "raw signature must be 64 bytes, got " + std::to_string(size));
}

}  // namespace keykit::signature::errors
