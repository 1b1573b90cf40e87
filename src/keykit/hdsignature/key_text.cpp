// Key texts: the full ("YW ... KEY", with chain code) and pruned PEM forms and bare Base64.
#include <openssl/crypto.h>

#include "encoding/base64.h"
#include "encoding/pem.h"
#include "keykit/hdsignature/key_der.h"
#include "keykit/hdsignature/keys.h"
#include "keykit/hdsignature/pbes2.h"

namespace hdsignature {
namespace {

// The label tells a reader which text it holds: the YW labels wrap a structure that pairs the key
// with its chain code, the plain ones the bare key structure.
constexpr std::string_view kPrivateLabel = "PRIVATE KEY";
constexpr std::string_view kPublicLabel = "PUBLIC KEY";
constexpr std::string_view kFullPrivateLabel = "YW PRIVATE KEY";
constexpr std::string_view kFullPublicLabel = "YW PUBLIC KEY";

// Plain key bytes wiped when dropped.
struct Wiped {
  base::Bytes bytes;
  // Runs on every way out of the owning scope, so an early error return wipes the bytes too.
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// skDER: the private structure, encrypted when a password is present.
[[nodiscard]] base::Result<base::Bytes> PrivateStructure(const SM2PrivateKey& key,
                                                         const Password& password) {
  Wiped plain{PrivateKeyInfoDER(key)};
  // Moving hands the buffer itself to the caller, who then has to wipe it; on the encrypted path
  // below, the plain bytes stay in the guard and are wiped on return.
  if (!password.has_value()) return std::move(plain.bytes);
  return EncryptPrivateKeyInfo(plain.bytes, *password);
}

}  // namespace

base::Result<std::string> PrivateKey::GetPEM(const Password& password) const {
  BASE_ASSIGN_OR_RETURN(base::Bytes sk_der, PrivateStructure(Key, password));
  // The key structure is copied into a second buffer here, so both need wiping: this one through
  // the guard, sk_der by hand on the next line.
  Wiped body{HDKeyASN1DER(sk_der, Code)};
  OPENSSL_cleanse(sk_der.data(), sk_der.size());
  return encoding::PemEncode(kFullPrivateLabel, body.bytes);
}

base::Result<std::string> PrivateKey::GetPrunedPEM(const Password& password) const {
  BASE_ASSIGN_OR_RETURN(base::Bytes sk_der, PrivateStructure(Key, password));
  // Moved rather than copied, so that the guard covers the buffer and no second copy of the key is
  // left behind.
  Wiped body{std::move(sk_der)};
  return encoding::PemEncode(kPrivateLabel, body.bytes);
}

// Encodes the same structure as the pruned PEM but without a label, so the chain code is missing
// here as well.
base::Result<std::string> PrivateKey::GetBase64String(const Password& password) const {
  BASE_ASSIGN_OR_RETURN(base::Bytes sk_der, PrivateStructure(Key, password));
  Wiped body{std::move(sk_der)};
  return encoding::Base64Encode(body.bytes);
}

// Public structures hold nothing secret, so the temporaries need no wiping guard.
base::Result<std::string> PublicKey::GetPEM() const {
  return encoding::PemEncode(kFullPublicLabel,
                             HDKeyASN1DER(SubjectPublicKeyInfoDER(Key.point), Code));
}

base::Result<std::string> PublicKey::GetPrunedPEM() const {
  return encoding::PemEncode(kPublicLabel, SubjectPublicKeyInfoDER(Key.point));
}

base::Result<std::string> PublicKey::GetBase64String() const {
  return encoding::Base64Encode(SubjectPublicKeyInfoDER(Key.point));
}

}  // namespace hdsignature
