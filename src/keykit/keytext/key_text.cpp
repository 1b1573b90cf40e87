// Writing key texts: the full ("YW ... KEY", with chain code) and pruned PEM forms and bare
// Base64.
#include "keykit/keytext/key_text.h"

#include <openssl/crypto.h>

#include "encoding/base64.h"
#include "encoding/pem.h"
#include "keykit/keytext/key_der.h"
#include "keykit/keytext/pbes2.h"

namespace keykit::keytext {
namespace {

constexpr std::string_view kPrivateLabel = "PRIVATE KEY";
constexpr std::string_view kPublicLabel = "PUBLIC KEY";
constexpr std::string_view kFullPrivateLabel = "YW PRIVATE KEY";
constexpr std::string_view kFullPublicLabel = "YW PUBLIC KEY";

// Plain key bytes wiped when dropped.
struct Wiped {
  base::Bytes bytes;
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// skDER: the private structure, encrypted when a password is present.
[[nodiscard]] base::Result<base::Bytes> PrivateStructure(const hdkey::SM2PrivateKey& key,
                                                         const Password& password) {
  Wiped plain{PrivateKeyInfoDER(key)};
  if (!password.has_value()) return std::move(plain.bytes);
  return EncryptPrivateKeyInfo(plain.bytes, *password);
}

}  // namespace

base::Result<std::string> GetPEM(const hdkey::PrivateKey& key, const Password& password) {
  BASE_ASSIGN_OR_RETURN(base::Bytes sk_der, PrivateStructure(key.Key, password));
  Wiped body{HDKeyASN1DER(sk_der, key.Code)};
  OPENSSL_cleanse(sk_der.data(), sk_der.size());
  return encoding::PemEncode(kFullPrivateLabel, body.bytes);
}

base::Result<std::string> GetPrunedPEM(const hdkey::PrivateKey& key, const Password& password) {
  BASE_ASSIGN_OR_RETURN(base::Bytes sk_der, PrivateStructure(key.Key, password));
  Wiped body{std::move(sk_der)};
  return encoding::PemEncode(kPrivateLabel, body.bytes);
}

base::Result<std::string> GetBase64String(const hdkey::PrivateKey& key, const Password& password) {
  BASE_ASSIGN_OR_RETURN(base::Bytes sk_der, PrivateStructure(key.Key, password));
  Wiped body{std::move(sk_der)};
  return encoding::Base64Encode(body.bytes);
}

std::string GetPEM(const hdkey::PublicKey& key) {
  return encoding::PemEncode(kFullPublicLabel,
                             HDKeyASN1DER(SubjectPublicKeyInfoDER(key.Key.point), key.Code));
}

std::string GetPrunedPEM(const hdkey::PublicKey& key) {
  return encoding::PemEncode(kPublicLabel, SubjectPublicKeyInfoDER(key.Key.point));
}

std::string GetBase64String(const hdkey::PublicKey& key) {
  return encoding::Base64Encode(SubjectPublicKeyInfoDER(key.Key.point));
}

}  // namespace keykit::keytext
