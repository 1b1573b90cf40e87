#include "web/request_target.h"

namespace web {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "http://host/path" -> "/path"; an authority without a path gives "".
std::string_view StripSchemeAndAuthority(std::string_view target) {
  std::size_t scheme_end = target.find("://");
  std::string_view rest = target.substr(scheme_end + 3);
  std::size_t path_start = rest.find_first_of("/?");
  return path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
}

bool IsAbsoluteForm(std::string_view target) {
  std::size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
  for (char c : target.substr(0, scheme_end)) {
    bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '-' || c == '.';
    if (!scheme_char) return false;
  }
  return true;
}

}  // namespace

base::Result<std::string> PercentDecodePath(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
    int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) {
      return base::Fail("invalid URL escape \"" + std::string(text.substr(i, 3)) + "\"");
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

base::Result<TargetParts> SplitTarget(std::string_view target) {
  if (target == "*") return TargetParts{"*", ""};
  std::string_view rest;
  if (target.starts_with('/')) {
    rest = target;
  } else if (IsAbsoluteForm(target)) {
    rest = StripSchemeAndAuthority(target);
  } else {
    return base::Fail("invalid URI for request");
  }
  TargetParts parts;
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    parts.raw_query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  BASE_ASSIGN_OR_RETURN(parts.path, PercentDecodePath(rest));
  return parts;
}

}  // namespace web
