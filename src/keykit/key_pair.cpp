#include "keykit/key_pair.h"

namespace keykit {

base::Result<KeyPairTexts> DeriveKeyPairEncrypted(std::string_view mnemonic,
                                                  std::uint32_t index,
                                                  const keytext::Password& password) {
  const auto master = hdkey::CreateMasterKey(mnemonic);
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey parent,
                        master.first.DeriveKeyPairObjFromFullPath(defaultIndexPathPrefix));
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey child,
                        parent.DeriveChildPrivateKey(index));
  KeyPairTexts texts;
  BASE_ASSIGN_OR_RETURN(texts.priKey, keytext::GetPrunedPEM(child, password));
  texts.pubKey = keytext::GetPrunedPEM(child.GetPublicKey());
  return texts;
}

base::Result<KeyPairTexts> DeriveKeyPair(std::string_view mnemonic, std::uint32_t index) {
  return DeriveKeyPairEncrypted(mnemonic, index, std::nullopt);
}

}  // namespace keykit
