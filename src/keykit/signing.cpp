#include "keykit/signing.h"

#include "encoding/hex.h"
#include "keykit/signature/signature.h"

namespace keykit {

base::Result<std::string> SignByEncryptedPriKey(std::string_view priKey, std::string_view data,
                                                const keytext::Password& password) {
  BASE_ASSIGN_OR_RETURN(hdkey::PrivateKey key,
                        keytext::ParsePrivateKey(base::AsBytes(priKey), password));
  BASE_ASSIGN_OR_RETURN(base::Bytes sig, signature::Sign(key, base::AsBytes(data)));
  return encoding::HexEncode(sig);
}

base::Result<std::string> SignByPriKey(std::string_view priKey, std::string_view data) {
  return SignByEncryptedPriKey(priKey, data, std::nullopt);
}

base::Result<bool> VerifyByPubKey(std::string_view pubKey, std::string_view signedData,
                                  std::string_view data) {
  BASE_ASSIGN_OR_RETURN(const hdkey::PublicKey key, keytext::ParsePublicKey(base::AsBytes(pubKey)));
  BASE_ASSIGN_OR_RETURN(const base::Bytes sig, encoding::HexDecode(signedData));
  return signature::Verify(key, base::AsBytes(data), sig);
}

}  // namespace keykit
