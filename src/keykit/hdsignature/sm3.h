// SM3 digests and HMAC-SM3, the hash behind every key, checksum and address.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"

namespace hdsignature {

inline constexpr std::size_t kSM3DigestBytes = 32;
using SM3Digest = std::array<std::uint8_t, kSM3DigestBytes>;

// The SM3 digest of `data`. The error slot exists for callers to pass on; SM3 never fails.
[[nodiscard]] base::Result<SM3Digest> SM3Hash(base::ByteView data);

// HMAC (RFC 2104) over SM3 with a 64-byte block; a key longer than 64 bytes is hashed
// first. Never fails in practice.
[[nodiscard]] base::Result<SM3Digest> SM3HMAC(base::ByteView key, base::ByteView data);

}  // namespace hdsignature
