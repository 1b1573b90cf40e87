#include "keykit/random/random_bytes.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <openssl/rand.h>

#include "base/secret.h"

namespace keykit::random {
namespace {

constexpr std::size_t kPoolBytes = 512;

// Counts forks: a child's pools are stale, since the parent may hand out the same bytes.
std::atomic<std::uint64_t> fork_generation{0};

void AfterForkInChild() { fork_generation.fetch_add(1, std::memory_order_relaxed); }

const bool fork_handler_installed = [] {
  return ::pthread_atfork(nullptr, nullptr, AfterForkInChild) == 0;
}();

// Fills all of `out` from getrandom; false when the kernel refuses.
bool KernelRandom(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// Bytes [0, left) are unused; draws take them from the end.
class Pool {
 public:
  Pool() = default;
  ~Pool() = default;
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  bool Draw(std::span<std::uint8_t> out) {
    std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
    if (generation != generation_) Discard(generation);
    if (left_ < out.size()) {
      Discard(generation);
      if (!KernelRandom(bytes_.value())) return false;
      left_ = bytes_.size();
    }
    left_ -= out.size();
    std::memcpy(out.data(), bytes_.data() + left_, out.size());
    bytes_.WipeBytes(left_, out.size());
    return true;
  }

 private:
  void Discard(std::uint64_t generation) {
    bytes_.WipeBytes(0, left_);
    left_ = 0;
    generation_ = generation;
  }

  // The thread's pool is wiped with the thread: bytes it never handed out stay secret.
  base::SecretArray<kPoolBytes> bytes_;
  std::size_t left_ = 0;
  std::uint64_t generation_ = 0;
};

thread_local Pool pool;

}  // namespace

bool FillRandom(std::span<std::uint8_t> out) {
  if (out.empty()) return true;  // an empty span may have no storage to copy into
  bool pooled = out.size() <= kMaxPooledDraw && fork_handler_installed;
  bool filled = pooled ? pool.Draw(out) : KernelRandom(out);
  return filled || RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

}  // namespace keykit::random
