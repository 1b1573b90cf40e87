// Giving freed memory back to the system. Internal to src/web.
#pragma once

#include <boost/asio/any_io_executor.hpp>

namespace web {

// Trims the allocator's free memory (malloc_trim) kTrimDelay from now, on `executor`: the
// allocator keeps freed memory in its arenas otherwise, and a burst of large bodies or of
// read buffers would leave the process that much larger for good. One trim pending at a
// time in the process; a call while one is pending is folded into it.
void TrimFreedMemorySoon(const boost::asio::any_io_executor& executor);

}  // namespace web
