#include "keykit/signing.h"

#include "encoding/hex.h"
#include "keykit/signature/signature.h"

namespace keykit {

base::Result<std::string> SignByEncryptedPriKey(std::string_view pri_key, std::string_view data,
                                                const keytext::Password& password) {
  BASE_ASSIGN_OR_RETURN(hdkey::PrivateKey key,
                        keytext::ParsePrivateKey(base::AsBytes(pri_key), password));
  BASE_ASSIGN_OR_RETURN(base::Bytes sig, signature::Sign(key, base::AsBytes(data)));
  return encoding::HexEncode(sig);
}

base::Result<std::string> SignByPriKey(std::string_view pri_key, std::string_view data) {
  return SignByEncryptedPriKey(pri_key, data, std::nullopt);
}

base::Result<bool> VerifyByPubKey(std::string_view pub_key, std::string_view signed_data,
                                  std::string_view data) {
  BASE_ASSIGN_OR_RETURN(const hdkey::PublicKey key, keytext::ParsePublicKey(base::AsBytes(pub_key)));
  BASE_ASSIGN_OR_RETURN(const base::Bytes sig, encoding::HexDecode(signed_data));
  return signature::Verify(key, base::AsBytes(data), sig);
}

}  // namespace keykit
