#include "keykit/random/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

#include <openssl/rand.h>

namespace keykit::random {

bool FillRandom(std::span<std::uint8_t> out) {
  std::span<std::uint8_t> left = out;
  while (!left.empty()) {
    ssize_t n = ::getrandom(left.data(), left.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
    }
    left = left.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace keykit::random
