/*
 * Cuts a request-target down to path and query, then decodes only the path. The query is split off
 * first, so an encoded "%3F" stays part of the path: "/a%3Fb?x=1" gives "/a?b" and "x=1".
 */
#include "web/request_target.h"

#include "encoding/percent.h"
#include "web/errors.h"

namespace web {
namespace {

// "http://host/path" -> "/path"; an authority without a path gives "".
std::string_view StripSchemeAndAuthority(std::string_view target) {
  std::size_t scheme_end = target.find("://");
  // Needs a target that IsAbsoluteForm has accepted; with no "://" the offset would be
  // meaningless.
  std::string_view rest = target.substr(scheme_end + 3);
  std::size_t path_start = rest.find_first_of("/?");
  return path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
}

bool IsAbsoluteForm(std::string_view target) {
  std::size_t scheme_end = target.find("://");
  // An empty scheme, as in "://host", is refused.
  if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
  for (char c : target.substr(0, scheme_end)) {
    bool scheme_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '-' || c == '.';
    if (!scheme_char) return false;
  }
  return true;
}

}  // namespace

base::Result<TargetParts> SplitTarget(std::string_view target) {
  if (target == "*") return TargetParts{"*", ""};
  std::string_view rest;
  if (target.starts_with('/')) {
    rest = target;
  } else if (IsAbsoluteForm(target)) {
    rest = StripSchemeAndAuthority(target);
  } else {
    return base::Fail(errors::InvalidRequestTarget());
  }
  TargetParts parts;
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    parts.raw_query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  BASE_ASSIGN_OR_RETURN(parts.path, encoding::PercentDecode(rest, encoding::Plus::kKeep));
  return parts;
}

}  // namespace web
