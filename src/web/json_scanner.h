// Syntax check of JSON request bodies, by hand because its error texts (web/errors.h)
// are part of the service's replies byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace web::json {

// Deepest nesting of arrays and objects accepted in a body.
inline constexpr std::size_t kMaxNestingDepth = 10000;

// Reads the first JSON value of `text` as a streaming decoder does and gives the offset
// one past it; whatever follows the value is never looked at. Fails with JsonEmpty when
// `text` holds only white space, JsonTruncated when it ends inside the value, and
// JsonSyntax at the first syntax error.
[[nodiscard]] base::Result<std::size_t> ScanValue(std::string_view text);

}  // namespace web::json
