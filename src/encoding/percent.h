// Percent-decoding of URL paths and query components.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace encoding {

// What a "+" stands for: itself in a path, a space in a query component.
enum class Plus { kKeep, kSpace };

// Decodes %XX escapes (hex digits in either case). A "%" without two hex digits after it
// fails with `invalid URL escape "%zz"`, quoting the bad escape (at most three bytes).
[[nodiscard]] base::Result<std::string> PercentDecode(std::string_view text, Plus plus);

}  // namespace encoding
