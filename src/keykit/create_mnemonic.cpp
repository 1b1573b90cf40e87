#include "keykit/create_mnemonic.h"

#include "keykit/mnemonics/mnemonics.h"

namespace keykit {

base::Result<base::SecretText> CreateMnemonic() {
  constexpr int kEntropyBits = 128;
  BASE_ASSIGN_OR_RETURN(const base::SecretBytes entropy, mnemonics::NewEntropy(kEntropyBits));
  return mnemonics::NewMnemonic(entropy.bytes());
}

}  // namespace keykit
