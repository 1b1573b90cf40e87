// Process-wide settings that a long-running server needs.
#pragma once

#include <cstdint>

namespace web {

// Raises the soft open-file limit to the hard limit so that thousands of idle keep-alive
// clients fit; leaves the limit as it was when that is refused.
void RaiseOpenFileLimit();

// The soft open-file limit; 0 when it cannot be read, and UINT64_MAX when there is none.
[[nodiscard]] std::uint64_t OpenFileLimit();

// Writes to a closed socket must fail with EPIPE instead of ending the process.
void IgnoreBrokenPipeSignal();

// Bounds the allocator's arenas to kMaxAllocatorArenas before any worker thread starts: with
// an arena per thread of the pools, memory freed by large bodies would stay resident in
// those arenas for good (tens of MiB after a burst of large bodies).
void BoundAllocatorArenas();

}  // namespace web
