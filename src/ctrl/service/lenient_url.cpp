#include "ctrl/service/lenient_url.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "ctrl/service/errors.h"
#include "encoding/hex.h"

namespace ctrl::service {
namespace {

bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Unreserved characters, sub-delimiters and ':', which hosts and user information share.
bool SharedUrlByte(unsigned char c) {
  return IsAlnum(c) ||
         std::string_view("-._~!$&'()*+,;=:").find(static_cast<char>(c)) != std::string_view::npos;
}

// Characters a host may hold unescaped.
bool HostByteAllowed(unsigned char c) {
  return c >= 0x80 || SharedUrlByte(c) ||
         std::string_view("[]<>\"").find(static_cast<char>(c)) != std::string_view::npos;
}

// Only kHost changes what Unescape does; the other values tell a reader which part is being
// decoded.
enum class Mode { kPath, kHost, kUserPassword, kFragment };

// Percent-decodes `text`, refusing malformed escapes (and, for hosts, bytes that may not
// appear there).
base::Result<std::string> Unescape(std::string_view text, Mode mode) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size() || encoding::HexDigitValue(text[i + 1]) < 0 ||
          encoding::HexDigitValue(text[i + 2]) < 0) {
        return base::Fail(errors::UrlInvalidEscape(text.substr(i, 3)));
      }
      if (mode == Mode::kHost && encoding::HexDigitValue(text[i + 1]) < 8 &&
          text.substr(i, 3) != "%25") {
        return base::Fail(errors::UrlInvalidEscape(text.substr(i, 3)));
      }
      out.push_back(static_cast<char>(encoding::HexDigitValue(text[i + 1]) * 16 +
                                      encoding::HexDigitValue(text[i + 2])));
      i += 3;
      continue;
    }
    if (mode == Mode::kHost && !HostByteAllowed(c)) {
      return base::Fail(errors::UrlInvalidHostCharacter(text.substr(i, 1)));
    }
    out.push_back(static_cast<char>(c));
    ++i;
  }
  return out;
}

// Checks the form only: nothing, a bare ":" or ":" and digits, so ":8080" passes and ":80a" does
// not.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

base::Status CheckHost(std::string_view host) {
  // A bracketed host holds colons of its own, so the port is looked for after the last "]":
  // "[::1]:80" leaves ":80" to check.
  if (host.starts_with('[')) {
    auto close = host.rfind(']');
    if (close == std::string_view::npos) return base::Fail(errors::UrlMissingBracket());
    std::string_view port = host.substr(close + 1);
    if (!ValidOptionalPort(port)) {
      return base::Fail(errors::UrlInvalidPort(port));
    }
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    // Without brackets the last colon starts the port, and the slice keeps that colon because
    // ValidOptionalPort expects it.
    std::string_view port = host.substr(colon);
    if (!ValidOptionalPort(port)) {
      return base::Fail(errors::UrlInvalidPort(port));
    }
  }
  // The decoded text is discarded; the call is made for its errors, and the caller stores the host
  // as written.
  BASE_RETURN_IF_ERROR(Unescape(host, Mode::kHost));
  return {};
}

bool ValidUserInfo(std::string_view user_info) {
  return std::all_of(user_info.begin(), user_info.end(), [](char c) {
    return SharedUrlByte(static_cast<unsigned char>(c)) || c == '%' || c == '@';
  });
}

base::Status ParseAuthority(std::string_view authority, ParsedUrl& url) {
  auto at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  BASE_RETURN_IF_ERROR(CheckHost(host));
  url.host = std::string(host);
  if (at == std::string_view::npos) return {};
  std::string_view user_info = authority.substr(0, at);
  if (!ValidUserInfo(user_info)) return base::Fail(errors::UrlInvalidUserInfo());
  auto colon = user_info.find(':');
  // With no colon, find gives npos and substr takes the whole text as the user name. The split
  // comes before decoding, so an escaped colon, "%3A", does not end the name.
  BASE_RETURN_IF_ERROR(Unescape(user_info.substr(0, colon), Mode::kUserPassword));
  if (colon != std::string_view::npos) {
    BASE_RETURN_IF_ERROR(Unescape(user_info.substr(colon + 1), Mode::kUserPassword));
  }
  url.has_user = true;
  return {};
}

// The scheme and the rest; no scheme when the text does not start with one.
base::Result<std::pair<std::string, std::string_view>> SplitScheme(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::pair<std::string, std::string_view>{"", text};
      continue;
    }
    if (c == ':') {
      if (i == 0) return base::Fail(errors::UrlMissingScheme());
      return std::pair<std::string, std::string_view>{std::string(text.substr(0, i)),
                                                      text.substr(i + 1)};
    }
    // Any other character before a colon means there is no scheme, which is not an error here:
    // "a/b:c" comes back whole.
    break;
  }
  return std::pair<std::string, std::string_view>{"", text};
}

base::Result<ParsedUrl> Parse(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return base::Fail(errors::UrlControlCharacter());
  }
  std::string_view fragment;
  bool has_fragment = false;
  // The fragment is cut before the query is looked for, so a "?" after "#" belongs to the
  // fragment.
  if (auto hash = text.find('#'); hash != std::string_view::npos) {
    fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
    has_fragment = true;
  }
  ParsedUrl url;
  BASE_ASSIGN_OR_RETURN(auto split, SplitScheme(text));
  url.scheme = std::move(split.first);
  for (char& c : url.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = split.second;
  // Both branches leave the text before the first "?". The query is neither stored nor checked, so
  // a bad escape in it does not fail the parse.
  if (rest.ends_with('?') && std::count(rest.begin(), rest.end(), '?') == 1) {
    rest.remove_suffix(1);
  } else if (auto question = rest.find('?'); question != std::string_view::npos) {
    rest = rest.substr(0, question);
  }
  if (!rest.starts_with('/')) {
    // "localhost:8080" ends here, with scheme "localhost", opaque "8080" and no authority; a
    // caller that needs a host has to check has_authority.
    if (!url.scheme.empty()) {
      url.opaque = std::string(rest);
      if (has_fragment) BASE_RETURN_IF_ERROR(Unescape(fragment, Mode::kFragment));
      return url;
    }
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      return base::Fail(errors::UrlColonInFirstSegment());
    }
  }
  if ((!url.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    BASE_RETURN_IF_ERROR(ParseAuthority(authority, url));
    url.has_authority = true;
    url.authority = std::string(authority);
  }
  BASE_ASSIGN_OR_RETURN(url.path, Unescape(rest, Mode::kPath));
  if (has_fragment) BASE_RETURN_IF_ERROR(Unescape(fragment, Mode::kFragment));
  return url;
}

}  // namespace

std::string RedactUserInfo(std::string_view text) {
  std::size_t start = 0;
  if (auto scheme_end = text.find("//"); scheme_end != std::string_view::npos) {
    start = scheme_end + 2;
  }
  std::size_t end = text.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = text.size();
  std::string_view authority = text.substr(start, end - start);
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, start)) + "xxxxx" + std::string(text.substr(start + at));
}

base::Result<ParsedUrl> ParseUrl(std::string_view text) {
  auto parsed = Parse(text);
  if (!parsed.has_value()) {
    return base::Fail(errors::UrlParseFailed(RedactUserInfo(text), parsed.error()));
  }
  return parsed;
}

}  // namespace ctrl::service
