// Double-quoted, backslash-escaped text, as the request logger prints paths and error
// texts quote offending values.
#pragma once

#include <string>
#include <string_view>

#include "base/shown_prefix.h"

namespace encoding {

// Quotes `text`: \" and \\ escaped; \a \b \f \n \r \t \v for those controls; other
// non-printable characters as \xNN (below U+0080), \uNNNN or \UNNNNNNNN; printable UTF-8
// unchanged; every byte of invalid UTF-8 as \xNN. Hex digits are lower case.
std::string QuotedText(std::string_view text);

// QuotedText of the prefix of a caller's value that failure texts show (base/shown_prefix.h),
// with "..." after the closing quote when the value was cut.
std::string QuotedPrefix(std::string_view value, std::size_t limit = base::kShownValueBytes);

}  // namespace encoding
