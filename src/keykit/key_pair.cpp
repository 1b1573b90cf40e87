#include "keykit/key_pair.h"

namespace keykit {

base::Result<KeyPairTexts> DeriveKeyPairEncrypted(std::string_view mnemonic,
                                                  std::uint32_t index,
                                                  const keytext::Password& password) {
  const auto master = hdkey::CreateMasterKey(mnemonic);
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey parent,
                        master.first.DeriveKeyPairObjFromFullPath(kDefaultIndexPathPrefix));
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey child,
                        parent.DeriveChildPrivateKey(index));
  BASE_ASSIGN_OR_RETURN(base::SecretText private_pem, keytext::GetPrunedPEM(child, password));
  return KeyPairTexts{std::move(private_pem), keytext::GetPrunedPEM(child.GetPublicKey())};
}

base::Result<KeyPairTexts> DeriveKeyPair(std::string_view mnemonic, std::uint32_t index) {
  return DeriveKeyPairEncrypted(mnemonic, index, std::nullopt);
}

}  // namespace keykit
