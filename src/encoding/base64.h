// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace encoding {

// One line, padded, no line breaks.
std::string Base64Encode(base::ByteView bytes);

// Decodes padded standard Base64. CR and LF anywhere in the text are skipped; any other
// byte outside the alphabet, missing or misplaced padding, or text after the padding fails
// with "illegal base64 data at input byte N", N the 0-based position in `text` of the
// first bad byte. Unused low bits of the last quantum are not checked. No bytes on failure.
[[nodiscard]] base::Result<base::Bytes> Base64Decode(std::string_view text);

}  // namespace encoding
