#include "keykit/signature/errors.h"

namespace keykit::signature::errors {

base::Error CannotSign() {
  return base::Error(base::ErrorKind::kInvalidInput, "sm2: private key cannot sign");
}

base::Error RandomSourceFailed() {
  return base::Error(base::ErrorKind::kInternal, "crypto/rand: random source failed");
}

}  // namespace keykit::signature::errors
