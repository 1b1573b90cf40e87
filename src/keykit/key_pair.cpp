#include "keykit/key_pair.h"

namespace keykit {

base::Result<KeyPairTexts> DeriveKeyPairEncrypted(std::string_view mnemonic,
                                                  std::uint32_t index,
                                                  const hdsignature::Password& password) {
  BASE_ASSIGN_OR_RETURN(const auto master, hdsignature::CreateMasterKey(mnemonic));
  BASE_ASSIGN_OR_RETURN(const hdsignature::PrivateKey parent,
                        master.first.DeriveKeyPairObjFromFullPath(defaultIndexPathPrefix));
  BASE_ASSIGN_OR_RETURN(const hdsignature::PrivateKey child,
                        parent.DeriveChildPrivateKey(index));
  KeyPairTexts texts;
  BASE_ASSIGN_OR_RETURN(texts.priKey, child.GetPrunedPEM(password));
  BASE_ASSIGN_OR_RETURN(texts.pubKey, child.GetPublicKey().GetPrunedPEM());
  return texts;
}

base::Result<KeyPairTexts> DeriveKeyPair(std::string_view mnemonic, std::uint32_t index) {
  return DeriveKeyPairEncrypted(mnemonic, index, std::nullopt);
}

}  // namespace keykit
