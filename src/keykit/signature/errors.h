// Every failure text of SM2 signing, with its kind. Verification passes on the DER
// reader's texts.
#pragma once

#include "base/result.h"

namespace keykit::signature::errors {

base::Error CannotSign();          // "sm2: private key cannot sign": d = n − 1
base::Error RandomSourceFailed();  // "crypto/rand: random source failed"

}  // namespace keykit::signature::errors
