// Syntax check of JSON request bodies. The error texts are part of the service's replies,
// so they are produced here by hand, byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace web::json {

// Deepest nesting of arrays and objects accepted in a body.
inline constexpr std::size_t kMaxNestingDepth = 10000;

// Reads the first JSON value of `text` as a streaming decoder does and gives the offset
// one past it; whatever follows the value is never looked at. Fails with "EOF" when
// `text` holds only white space, "unexpected EOF" when it ends inside the value, and
// "invalid character 'x' <context>" at the first syntax error.
[[nodiscard]] base::Result<std::size_t> ScanValue(std::string_view text);

// The byte `c` quoted as the syntax errors show it: '\'' , '"', or the byte read as the
// code point U+0000..U+00FF and quoted with escapes for non-printable characters.
std::string QuoteChar(unsigned char c);

}  // namespace web::json
