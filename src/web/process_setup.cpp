/*
 * Adjusts three process-wide settings through libc: the open-file limit, the SIGPIPE disposition
 * and malloc's arena cap.
 */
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

void IgnoreBrokenPipeSignal() { ::signal(SIGPIPE, SIG_IGN); }

void BoundAllocatorArenas() { ::mallopt(M_ARENA_MAX, kMaxAllocatorArenas); }

}  // namespace web
