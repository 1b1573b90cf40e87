/*
 * Each conversion parses a key text and asks the resulting key for its public text or its address.
 * The variants without a password pass std::nullopt to the encrypted ones, so both share one path
 * and one set of errors. No state is kept between calls.
 */
#include "keykit/conversions.h"

namespace keykit {

base::Result<std::string> EncryptedPriKey2PubKey(std::string_view pri,
                                                 const keytext::Password& password) {
  BASE_ASSIGN_OR_RETURN(hdkey::PrivateKey key,
                        keytext::ParsePrivateKey(base::AsBytes(pri), password));
  // The public key is derived from the parsed private key, not read from the text.
  return keytext::GetPrunedPEM(key.GetPublicKey());
}

base::Result<std::string> PriKey2PubKey(std::string_view pri) {
  return EncryptedPriKey2PubKey(pri, std::nullopt);
}

base::Result<std::string> PubKey2Address(std::string_view pub_key) {
  BASE_ASSIGN_OR_RETURN(hdkey::PublicKey key, keytext::ParsePublicKey(base::AsBytes(pub_key)));
  return key.GetAddress();
}

base::Result<std::string> EncryptedPriKey2Address(std::string_view pri_key,
                                                  const keytext::Password& password) {
  BASE_ASSIGN_OR_RETURN(hdkey::PrivateKey key,
                        keytext::ParsePrivateKey(base::AsBytes(pri_key), password));
  return key.GetAddress();
}

base::Result<std::string> PriKey2Address(std::string_view pri_key) {
  return EncryptedPriKey2Address(pri_key, std::nullopt);
}

}  // namespace keykit
