// A lenient URL parser for caller-supplied URLs (object URLs, proxy addresses). It accepts
// raw spaces, UTF-8 and other bytes in paths, and refuses only what a lenient parser
// refuses: control characters, a leading ":", a colon in the first segment of a
// scheme-less URL, bad "%" escapes, bad ports, bad user information and bad host bytes.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace ctrl::service {

struct ParsedUrl {
  std::string scheme;     // lower-cased; empty when the text has none
  std::string opaque;     // the rest after "scheme:" when no "/" follows it
  bool has_authority = false;
  std::string authority;  // as written: user information, host and port
  std::string host;       // host and port, user information removed
  bool has_user = false;
  std::string path;       // decoded
};

// Parses `text`. Fails with errors::UrlParseFailed around the reason, the text shown
// with its user information replaced by "xxxxx" so that no password is ever shown.
[[nodiscard]] base::Result<ParsedUrl> ParseUrl(std::string_view text);

// `text` with the user information of its authority (before the last "@") replaced by
// "xxxxx"; unchanged when it has none.
std::string RedactUserInfo(std::string_view text);

}  // namespace ctrl::service
