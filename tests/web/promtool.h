// Prometheus' own checker (Debian package prometheus, installed by scripts/setup.sh) run on
// a metrics text, as a scraper reads it: it parses the text and lints names and help.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testing_support {

struct PromtoolVerdict {
  int status = -1;     // promtool's exit status; 0: accepted
  std::string output;  // what it said; empty when it has no remark
};

inline PromtoolVerdict PromtoolCheckMetrics(const std::string& text) {
  char path[] = "/tmp/walletd-metrics-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return {-1, "mkstemp failed"};
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) {
    ::unlink(path);
    return {-1, "write failed"};
  }
  std::string command = std::string("promtool check metrics < ") + path + " 2>&1";
  PromtoolVerdict verdict;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[512];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
      verdict.output.append(chunk, n);
    int status = ::pclose(pipe);
    verdict.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::unlink(path);
  return verdict;
}

}  // namespace testing_support
