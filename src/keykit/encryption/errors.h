// Every failure text of SM2 encryption, with its kind.
#pragma once

#include "base/result.h"

namespace keykit::encryption::errors {

base::Error EmptyPlaintext();      // "sm2: cannot encrypt an empty plaintext"
base::Error RandomSourceFailed();  // "crypto/rand: random source failed"
// "sm2: k must be in 1 … n − 1 and give a non-zero key stream": a given k that cannot
// encrypt (the vectors' entry point only).
base::Error UnusableK();
// "sm2: decryption failed (wrong key, wrong cipherFormat or damaged ciphertext)": every
// ciphertext that does not decrypt, whatever check refused it, so that the reply tells an
// attacker nothing about which one.
base::Error DecryptionFailed();

}  // namespace keykit::encryption::errors
