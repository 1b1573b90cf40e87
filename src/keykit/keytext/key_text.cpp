// Writing key texts: the full ("YW ... KEY", with chain code) and pruned PEM forms and bare
// Base64.
#include "keykit/keytext/key_text.h"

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

// skDER: the private structure, encrypted when a password is present.
[[nodiscard]] base::Result<base::SecretBytes> PrivateStructure(const hdkey::PrivateKey& key,
                                                               const Password& password) {
  base::SecretBytes plain = PrivateKeyInfoDer(key);
  if (!password.has_value()) return plain;
  BASE_ASSIGN_OR_RETURN(base::Bytes encrypted, EncryptPrivateKeyInfo(plain.bytes(), *password));
  // The ciphertext goes into a secret holder only so that both branches return one type.
  return base::SecretBytes(std::move(encrypted));
}

}  // namespace

// The password covers the inner key structure alone. The chain code is placed beside it
// unencrypted, which is why ParsePrivateKey can split the body before it decrypts.
base::Result<base::SecretText> GetPEM(const hdkey::PrivateKey& key, const Password& password) {
  BASE_ASSIGN_OR_RETURN(const base::SecretBytes sk_der, PrivateStructure(key, password));
  // For a key without a chain code the second OCTET STRING is empty, and SplitHdKeyAsn1 then
  // yields a present but empty code, not an absent one.
  const base::SecretBytes body = HdKeyAsn1Der(sk_der.bytes(), key.chain_code());
  return base::SecretText(encoding::PemEncode(kFullPrivateLabel, body.bytes()));
}

// The chain code is dropped, so a key parsed from this text has none.
base::Result<base::SecretText> GetPrunedPEM(const hdkey::PrivateKey& key,
                                            const Password& password) {
  BASE_ASSIGN_OR_RETURN(const base::SecretBytes sk_der, PrivateStructure(key, password));
  return base::SecretText(encoding::PemEncode(kPrivateLabel, sk_der.bytes()));
}

base::Result<base::SecretText> GetBase64String(const hdkey::PrivateKey& key,
                                               const Password& password) {
  // These are the bytes inside the pruned PEM. With a password the text differs on each call,
  // since salt and IV are drawn anew.
  BASE_ASSIGN_OR_RETURN(const base::SecretBytes sk_der, PrivateStructure(key, password));
  return base::SecretText(encoding::Base64Encode(sk_der.bytes()));
}

std::string GetPEM(const hdkey::PublicKey& key) {
  // The holder is a secret one because HdKeyAsn1Der also serves private keys.
  const base::SecretBytes body =
      HdKeyAsn1Der(SubjectPublicKeyInfoDer(key.point()), key.chain_code());
  return encoding::PemEncode(kFullPublicLabel, body.bytes());
}

std::string GetPrunedPEM(const hdkey::PublicKey& key) {
  return encoding::PemEncode(kPublicLabel, SubjectPublicKeyInfoDer(key.point()));
}

// The 91 bytes make 31 groups of four characters, 124 in padded Base64.
std::string GetBase64String(const hdkey::PublicKey& key) {
  return encoding::Base64Encode(SubjectPublicKeyInfoDer(key.point()));
}

}  // namespace keykit::keytext
