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

std::pair<bool, std::optional<base::Error>> VerifyByPubKey(std::string_view pubKey,
                                                           std::string_view signedData,
                                                           std::string_view data) {
  auto key = keytext::ParsePublicKey(base::AsBytes(pubKey));
  if (!key.has_value()) return {false, std::move(key).error()};
  auto sig = encoding::HexDecode(signedData);
  if (!sig.has_value()) return {false, std::move(sig).error()};
  return signature::Verify(*key, base::AsBytes(data), *sig);
}

}  // namespace keykit
