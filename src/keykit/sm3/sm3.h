// SM3 digests and HMAC-SM3, the hash behind every key, checksum and address.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"

namespace keykit::sm3 {

inline constexpr std::size_t kDigestBytes = 32;
using Digest = std::array<std::uint8_t, kDigestBytes>;

// The SM3 digest of `data`.
[[nodiscard]] Digest Hash(base::ByteView data);

// HMAC (RFC 2104) over SM3 with a 64-byte block; a key longer than 64 bytes is hashed
// first.
[[nodiscard]] Digest Hmac(base::ByteView key, base::ByteView data);

}  // namespace keykit::sm3
