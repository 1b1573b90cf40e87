// Feeds arbitrary texts to the lenient URL reader that reads callers' object URLs and proxy
// addresses. Beyond not crashing, no error text shows the user information of the text
// (passwords), hiding it is idempotent, and an accepted host holds no user information.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ctrl/service/lenient_url.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string redacted = ctrl::service::RedactUserInfo(text);
  Require(ctrl::service::RedactUserInfo(redacted) == redacted);
  auto parsed = ctrl::service::ParseUrl(text);
  if (parsed.has_value()) {
    Require(parsed->host.find('@') == std::string::npos || !parsed->has_authority);
    return 0;
  }
  // A secret that cannot appear by chance in the error's own words.
  constexpr std::string_view kSecret = "s3cr3tPW";
  if (text.find(kSecret) == std::string_view::npos) {
    std::string with_password = "http://user:" + std::string(kSecret) + "@" + std::string(text);
    auto failed = ctrl::service::ParseUrl(with_password);
    if (!failed.has_value()) Require(failed.error().text().find(kSecret) == std::string::npos);
  }
  return 0;
}
