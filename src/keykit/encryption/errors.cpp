/*
 * Builds the fixed failure values of SM2 encryption: a failed random source is kInternal, an empty
 * plaintext is kEmptyInput, and an unusable k or a failed decryption is kInvalidInput.
 */
#include "keykit/encryption/errors.h"

namespace keykit::encryption::errors {

using base::ErrorKind;

base::Error EmptyPlaintext() {
  return base::Error(ErrorKind::kEmptyInput, "sm2: cannot encrypt an empty plaintext");
}
base::Error RandomSourceFailed() {
  return base::Error(ErrorKind::kInternal, "crypto/rand: random source failed");
}
base::Error UnusableK() {
  return base::Error(ErrorKind::kInvalidInput,
                     "sm2: k must be in 1 … n − 1 and give a non-zero key stream");
}
base::Error DecryptionFailed() {
  return base::Error(
      ErrorKind::kInvalidInput,
      "sm2: decryption failed (wrong key, wrong cipherFormat or damaged ciphertext)");
}

}  // namespace keykit::encryption::errors
