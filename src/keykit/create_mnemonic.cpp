#include "keykit/create_mnemonic.h"

#include <openssl/crypto.h>

#include "keykit/mnemonics/mnemonics.h"

namespace keykit {

base::Result<std::string> CreateMnemonic() {
  constexpr int kEntropyBits = 128;
  BASE_ASSIGN_OR_RETURN(base::Bytes entropy, mnemonics::NewEntropy(kEntropyBits));
  auto sentence = mnemonics::NewMnemonic(entropy);
  OPENSSL_cleanse(entropy.data(), entropy.size());
  return sentence;
}

}  // namespace keykit
