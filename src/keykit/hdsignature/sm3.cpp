#include "keykit/hdsignature/sm3.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace hdsignature {
namespace {

// Fetched once: the implicit lookup behind EVP_sm3() costs a lock per call.
const EVP_MD* Sm3() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SM3", nullptr);
  return md;
}

}  // namespace

base::Result<SM3Digest> SM3Hash(base::ByteView data) {
  SM3Digest digest;
  unsigned int length = 0;
  if (Sm3() == nullptr ||
      EVP_Digest(data.data(), data.size(), digest.data(), &length, Sm3(), nullptr) != 1) {
    return base::Fail("sm3: digest failed");
  }
  return digest;
}

base::Result<SM3Digest> SM3HMAC(base::ByteView key, base::ByteView data) {
  SM3Digest mac;
  unsigned int length = 0;
  // HMAC() refuses a null key pointer even for an empty key.
  static const std::uint8_t kNoKey = 0;
  const std::uint8_t* key_data = key.empty() ? &kNoKey : key.data();
  if (Sm3() == nullptr || HMAC(Sm3(), key_data, static_cast<int>(key.size()), data.data(),
                               data.size(), mac.data(), &length) == nullptr) {
    return base::Fail("sm3: hmac failed");
  }
  return mac;
}

}  // namespace hdsignature
