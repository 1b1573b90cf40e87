// Every limit of the HTTP layer, with its unit, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace web {

// Request bodies: this much is held in memory, the rest goes to an anonymous temporary file.
inline constexpr std::size_t kBodyMemoryBytes = 32u << 20;  // 32 MiB, also the multipart budget
// Largest request body accepted at all (multipart uploads spill to disk).
inline constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{64} << 30;  // 64 GiB
// A URL-encoded body above this fails binding with the too-large error.
inline constexpr std::size_t kMaxFormBodyBytes = 10u << 20;  // 10 MiB
// A JSON body must fit in memory.
inline constexpr std::size_t kMaxJsonBodyBytes = kBodyMemoryBytes;
// Request line plus header fields.
inline constexpr std::size_t kMaxHeaderBytes = 1u << 20;  // 1 MiB
// Threads for handlers that block on the network (uploads), apart from the I/O threads.
inline constexpr int kBlockingThreads = 64;

}  // namespace web
