// SM3 digests and HMAC-SM3, the hash behind every key, checksum and address.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/secret.h"

namespace keykit::sm3 {

inline constexpr std::size_t kDigestBytes = 32;
inline constexpr std::size_t kBlockBytes = 64;
using Digest = std::array<std::uint8_t, kDigestBytes>;

// Streaming SM3: Update any number of times, then Final once. A copy continues from the
// same state, so that a prefix shared by many inputs is hashed once. The buffered block
// may be key material (HMAC keys, chain codes), so it is wiped with the object.
class Hasher {
 public:
  Hasher() = default;
  ~Hasher() = default;
  Hasher(const Hasher& other) { *this = other; }
  Hasher& operator=(const Hasher& other);
  Hasher(Hasher&&) noexcept = default;
  Hasher& operator=(Hasher&&) noexcept = default;

  void Update(base::ByteView data);
  [[nodiscard]] Digest Final();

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
