// SM3 digests and HMAC-SM3, the hash behind every key, checksum and address.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/secret.h"

namespace keykit::sm3 {

inline constexpr std::size_t kDigestBytes = 32;
using Digest = std::array<std::uint8_t, kDigestBytes>;

inline constexpr std::size_t kBlockBytes = 64;

// SM3 over data given in parts: Update any number of times, then Final once. Clone gives a
// hasher in the same state, so that a common prefix is hashed once for many digests. The
// buffered block may hold key material and is wiped with the object.
class Hasher {
 public:
  void Update(base::ByteView data);
  [[nodiscard]] Digest Final();
  [[nodiscard]] Hasher Clone() const;

 private:
  void Compress(const std::uint8_t* block);

  std::uint32_t v_[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                         0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};
  base::SecretArray<kBlockBytes> buffer_;
  std::size_t buffered_ = 0;
  std::size_t total_bytes_ = 0;
};

// The SM3 digest of `data`.
[[nodiscard]] Digest Hash(base::ByteView data);

// HMAC (RFC 2104) over SM3 with a 64-byte block; a key longer than 64 bytes is hashed
// first.
[[nodiscard]] Digest Hmac(base::ByteView key, base::ByteView data);

}  // namespace keykit::sm3
