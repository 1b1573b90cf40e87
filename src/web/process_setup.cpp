#include "web/process_setup.h"

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include "web/limits.h"

namespace web {

void RaiseOpenFileLimit() {
  rlimit limit{};
  // A soft limit already at the hard one needs no call.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);  // refusal only means fewer connections fit
}

std::uint64_t OpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  return limit.rlim_cur;
}

void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

// NOLINTNEXTLINE(concurrency-mt-unsafe): called before the server's threads start (header).
void BoundAllocatorArenas() { ::mallopt(M_ARENA_MAX, kMaxAllocatorArenas); }

}  // namespace web
