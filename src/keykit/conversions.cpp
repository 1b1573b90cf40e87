#include "keykit/conversions.h"

namespace keykit {

base::Result<std::string> EncryptedPriKey2PubKey(std::string_view pri,
                                                 const keytext::Password& password) {
  BASE_ASSIGN_OR_RETURN(hdkey::PrivateKey key, keytext::ParsePrivateKey(base::AsBytes(pri), password));
  return keytext::GetPrunedPEM(key.GetPublicKey());
}

base::Result<std::string> PriKey2PubKey(std::string_view pri) {
  return EncryptedPriKey2PubKey(pri, std::nullopt);
}

base::Result<std::string> PubKey2Address(std::string_view pubKey) {
  BASE_ASSIGN_OR_RETURN(hdkey::PublicKey key, keytext::ParsePublicKey(base::AsBytes(pubKey)));
  return key.GetAddress();
}

base::Result<std::string> EncryptedPriKey2Address(std::string_view priKey,
                                                  const keytext::Password& password) {
  BASE_ASSIGN_OR_RETURN(hdkey::PrivateKey key,
                        keytext::ParsePrivateKey(base::AsBytes(priKey), password));
  return key.GetAddress();
}

base::Result<std::string> PriKey2Address(std::string_view priKey) {
  return EncryptedPriKey2Address(priKey, std::nullopt);
}

}  // namespace keykit
