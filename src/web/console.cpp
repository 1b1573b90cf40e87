#include "web/console.h"

#include <unistd.h>

#include <cerrno>

namespace web {
namespace {

void WriteAll(int fd, std::string_view text) {
  // One write normally carries the whole text; loop only for partial writes.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console must not take the service down
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void PrintOut(std::string_view text) { WriteAll(STDOUT_FILENO, text); }

void PrintErr(std::string_view text) { WriteAll(STDERR_FILENO, text); }

}  // namespace web
