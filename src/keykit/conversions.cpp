#include "keykit/conversions.h"

namespace keykit {

base::Result<std::string> EncryptedPriKey2PubKey(std::string_view pri,
                                                 const hdsignature::Password& password) {
  BASE_ASSIGN_OR_RETURN(hdsignature::PrivateKey key,
                        hdsignature::ParsePrivateKey(base::AsBytes(pri), password));
  return key.GetPublicKey().GetPrunedPEM();
}

base::Result<std::string> PriKey2PubKey(std::string_view pri) {
  return EncryptedPriKey2PubKey(pri, std::nullopt);
}

base::Result<std::string> PubKey2Address(std::string_view pubKey) {
  BASE_ASSIGN_OR_RETURN(hdsignature::PublicKey key, hdsignature::ParsePublicKey(base::AsBytes(pubKey)));
  return key.GetAddress();
}

base::Result<std::string> EncryptedPriKey2Address(std::string_view priKey,
                                                  const hdsignature::Password& password) {
  BASE_ASSIGN_OR_RETURN(hdsignature::PrivateKey key,
                        hdsignature::ParsePrivateKey(base::AsBytes(priKey), password));
  return key.GetAddress();
}

base::Result<std::string> PriKey2Address(std::string_view priKey) {
  return EncryptedPriKey2Address(priKey, std::nullopt);
}

}  // namespace keykit
