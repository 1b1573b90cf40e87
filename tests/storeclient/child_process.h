// A helper process for tests (fake store, proxy): started with a pipe on its standard
// output, stopped with SIGTERM when the object goes away.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace storeclient_test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `argv`. Fails with the system's message when it cannot be started.
  [[nodiscard]] base::Status Start(const std::vector<std::string>& argv);
  // Reads one line of the child's standard output, waiting at most `timeout_ms`.
  [[nodiscard]] base::Result<std::string> ReadLine(int timeout_ms);
  // Sends SIGTERM and reaps the child; safe to call twice.
  void Stop();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string buffered_;
};

// A TCP port on 127.0.0.1 that was free a moment ago, outside the ephemeral range.
[[nodiscard]] base::Result<int> PickFreePort();

// Waits until 127.0.0.1:`port` accepts connections, at most `timeout_ms`.
[[nodiscard]] base::Status WaitForPort(int port, int timeout_ms);

}  // namespace storeclient_test
