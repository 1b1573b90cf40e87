/*
 * Schedules one delayed malloc_trim for the whole process, with an atomic flag that merges
 * requests made while it waits.
 */
#include "web/memory_trim.h"

#include <malloc.h>

#include <atomic>
#include <memory>

#include <boost/asio/steady_timer.hpp>

#include "web/limits.h"

namespace web {

void TrimFreedMemorySoon(const boost::asio::any_io_executor& executor) {
  static std::atomic<bool> pending{false};
  if (pending.exchange(true)) return;
  // The handler holds a reference to the timer; without it the timer would be destroyed on return
  // and the wait cancelled.
  auto timer = std::make_shared<boost::asio::steady_timer>(executor, kTrimDelay);
  timer->async_wait([timer](const boost::system::error_code&) {
    // Cleared before the trim, so that memory freed while it runs can still schedule another.
    pending = false;
    ::malloc_trim(0);
  });
}

}  // namespace web
