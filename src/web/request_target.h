// Splits a request-target into the decoded path that routes match and the raw query.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace web {

struct TargetParts {
  std::string path;       // percent-decoded; "+" stays "+"
  std::string raw_query;  // after the first "?", still encoded; empty when none
};

// Accepts origin form ("/a%20b?x=1"), absolute form ("http://host/a?x=1") and "*".
// Fails with errors::InvalidRequestTarget for other forms and with the percent
// decoder's error for a "%" not followed by two hex digits.
[[nodiscard]] base::Result<TargetParts> SplitTarget(std::string_view target);

}  // namespace web
