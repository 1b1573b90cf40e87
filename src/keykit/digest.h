// SM3 digests and signed API credentials: the operations of the /sm3Hash and
// /generateApiSign routes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace keykit {

// A signed API credential.
struct SignData {
  std::string signature;       // 64 lower-case hex digits: HMAC-SM3 of the signed text
  std::string signature_time;  // milliseconds since 1970-01-01 UTC, decimal
  std::int64_t nonce = 0;      // 100000..999999
};

// The lower-case hexadecimal SM3 digest of `data` (any length, also empty).
std::string Sm3HexDigest(base::ByteView data);

// A credential for `app_id` and `app_key` (either may be empty): HMAC-SM3 keyed with
// `app_key` over "app_id&app_key&time&nonce" when both are given, else over "time&nonce".
// Fails with the random source's error; nothing else happens then.
[[nodiscard]] base::Result<SignData> GenerateApiSign(std::string_view app_id,
                                                     std::string_view app_key);

namespace detail {

// A nonce of six decimal digits: uniform over 0..999999 from the secure random source,
// then 100000 added below 100000. Fails with the random source's error.
[[nodiscard]] base::Result<std::int64_t> GenerateNonce();

}  // namespace detail
}  // namespace keykit
