// Base58 (the alphabet without 0, O, I and l) and Base58Check: a payload followed by the
// first 4 bytes of its double SHA-256, as extended keys of HD wallets are written. Double
// SHA-256 rather than SM3 so that any Base58Check tool checks our texts as it checks theirs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace encoding {

// Leading zero bytes become leading '1's; the rest is the big-endian number in base 58.
std::string Base58Encode(base::ByteView bytes);

// The inverse of Base58Encode. A character outside the alphabet fails with "illegal
// base58 data at input byte N", N counted from 0. Quadratic in the length: callers bound
// the text first.
[[nodiscard]] base::Result<base::Bytes> Base58Decode(std::string_view text);

// Base58Encode of `payload` ‖ checksum.
std::string Base58CheckEncode(base::ByteView payload);

// The payload of a Base58Check text. Fails as Base58Decode, with "base58check: shorter
// than its 4-byte checksum", or with "base58check: checksum mismatch".
[[nodiscard]] base::Result<base::Bytes> Base58CheckDecode(std::string_view text);

}  // namespace encoding
