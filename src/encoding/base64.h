// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace encoding {

// One line, padded, no line breaks.
std::string Base64Encode(base::ByteView bytes);

// The length of Base64Encode's text for `size` bytes.
constexpr std::size_t Base64Size(std::size_t size) { return (size + 2) / 3 * 4; }

// Base64Encode appended to `out`, which grows only once: a text of secret bytes, held in a
// base::Secret by the caller, leaves no copy behind in a discarded buffer.
void AppendBase64(std::string& out, base::ByteView bytes);

// Decodes padded standard Base64. CR and LF anywhere in the text are skipped; any other
// byte outside the alphabet, missing or misplaced padding, or text after the padding fails
// with "illegal base64 data at input byte N", N the 0-based position in `text` of the
// first bad byte. Unused low bits of the last quantum are not checked. No bytes on failure.
[[nodiscard]] base::Result<base::Bytes> Base64Decode(std::string_view text);

// Base64Decode appended to `out`, which grows only once. On failure `out` holds the bytes
// decoded before the bad one, for the caller to drop (or wipe, when they are secret).
[[nodiscard]] base::Status AppendBase64Decoded(base::Bytes& out, std::string_view text);

}  // namespace encoding
