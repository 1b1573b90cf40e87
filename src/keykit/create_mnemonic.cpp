/*
 * Checks the strength before drawing any entropy, which also makes the narrowing to int lossless,
 * then turns the entropy, held in a secret holder, into the sentence.
 */
#include "keykit/create_mnemonic.h"

#include "keykit/errors.h"
#include "keykit/mnemonics/mnemonics.h"

namespace keykit {

base::Result<base::SecretText> CreateMnemonic(std::int64_t bits) {
  if (bits != 128 && bits != 160 && bits != 192 && bits != 224 && bits != 256) {
    return base::Fail(errors::MnemonicStrength(bits));
  }
  BASE_ASSIGN_OR_RETURN(const base::SecretBytes entropy,
                        mnemonics::NewEntropy(static_cast<int>(bits)));
  return mnemonics::NewMnemonic(entropy.bytes());
}

}  // namespace keykit
