// Hexadecimal text: written in lower case, read in either case.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace encoding {

// The value 0..15 of one hex digit in either case, or -1 for any other character.
int HexDigitValue(char c);

// Two lower-case digits per byte, most significant digit first.
std::string HexEncode(base::ByteView bytes);

// Reads pairs of digits from the start. The first character that is not a digit fails
// with "encoding/hex: invalid byte: U+0067 'g'"; that check wins over an odd count,
// which fails with "encoding/hex: odd length hex string". No bytes on failure.
[[nodiscard]] base::Result<base::Bytes> HexDecode(std::string_view text);

}  // namespace encoding
