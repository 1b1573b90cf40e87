#include "keykit/digest.h"

#include <openssl/err.h>

#include <chrono>

#include "base/secret.h"
#include "encoding/hex.h"
#include "keykit/errors.h"
#include "keykit/random/random_bytes.h"
#include "keykit/sm3/sm3.h"

namespace keykit {
namespace {

constexpr std::uint32_t kNonceRange = 1000000;

// OpenSSL's text of its last failure, or nothing when it recorded none.
std::string OpenSslErrorText() {
  std::string text;
  if (unsigned long code = ERR_get_error(); code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text = buffer;
  }
  ERR_clear_error();
  return text;
}

}  // namespace

namespace detail {

base::Result<std::int64_t> GenerateNonce() {
  // Rejection sampling: only draws below the largest multiple of the range are used, so
  // every value of 0..999999 is equally likely.
  constexpr std::uint64_t kDraws = std::uint64_t{1} << 32;
  constexpr std::uint64_t kLimit = kDraws - kDraws % kNonceRange;
  for (;;) {
    std::uint8_t bytes[4];
    if (!random::FillRandom(bytes)) {
      return base::Fail(errors::RandomSourceFailed(OpenSslErrorText()));
    }
    std::uint64_t draw = std::uint64_t{bytes[0]} << 24 | std::uint64_t{bytes[1]} << 16 |
                         std::uint64_t{bytes[2]} << 8 | bytes[3];
    if (draw >= kLimit) continue;
    auto nonce = static_cast<std::int64_t>(draw % kNonceRange);
    if (nonce < 100000) nonce += 100000;
    return nonce;
  }
}

}  // namespace detail

std::string Sm3HexDigest(base::ByteView data) { return encoding::HexEncode(sm3::Hash(data)); }

base::Result<SignData> GenerateApiSign(std::string_view app_id, std::string_view app_key) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::int64_t millis =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 1000000;
  std::string sign_time = std::to_string(millis);

  BASE_ASSIGN_OR_RETURN(std::int64_t nonce, detail::GenerateNonce());
  const std::string nonce_text = std::to_string(nonce);

  // The signed text holds the secret key: one buffer of its final size, wiped afterwards.
  const bool both = !app_id.empty() && !app_key.empty();
  base::SecretText sign_str;
  sign_str.value().reserve(app_id.size() + app_key.size() + sign_time.size() + nonce_text.size() +
                           3);
  if (both) sign_str.value().append(app_id).append("&").append(app_key).append("&");
  sign_str.value().append(sign_time).append("&").append(nonce_text);

  const sm3::Digest sign = sm3::Hmac(base::AsBytes(app_key), sign_str.bytes());
  return SignData{encoding::HexEncode(sign), std::move(sign_time), nonce};
}

}  // namespace keykit
