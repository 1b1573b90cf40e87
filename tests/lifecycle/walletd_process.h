// The built walletd binary as a child process, for tests of what only a whole process
// shows: flags, exit statuses, signals and the drain.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace lifecycle_test {

class WalletdProcess {
 public:
  // Starts walletd with `args` in the working directory `directory`, its standard output
  // and error going to files of a private directory (see Stdout(), Stderr()). `environment`
  // entries ("NAME=value") are added to the test's own environment. An `open_file_limit`
  // above 0 becomes the process's open-file limit, soft and hard.
  [[nodiscard]] static base::Result<WalletdProcess> Start(
      const std::vector<std::string>& args, const std::string& directory,
      const std::vector<std::string>& environment = {}, int open_file_limit = 0);
  WalletdProcess(const WalletdProcess&) = delete;
  WalletdProcess& operator=(const WalletdProcess&) = delete;
  WalletdProcess(WalletdProcess&& other) noexcept;
  WalletdProcess& operator=(WalletdProcess&&) = delete;
  // Kills a process still running (SIGKILL) and removes the output files.
  ~WalletdProcess();

  void Signal(int signal) const;
  // The exit status once the process has ended, waiting at most `timeout`; nothing when
  // it is still running then or ended by a signal.
  [[nodiscard]] std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  bool running() const { return pid_ > 0 && !exited_; }
  pid_t pid() const { return pid_; }

  std::string Stdout() const;
  std::string Stderr() const;

 private:
  WalletdProcess(pid_t pid, std::string output_directory)
      : pid_(pid), output_directory_(std::move(output_directory)) {}

  pid_t pid_ = -1;
  bool exited_ = false;
  std::optional<int> status_;
  std::string output_directory_;
};

// Runs walletd with `args` to its end (at most 10 s); gives {exit status, stdout, stderr}.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};
[[nodiscard]] base::Result<Finished> RunToEnd(const std::vector<std::string>& args,
                                              const std::vector<std::string>& environment = {});

// A new empty directory under the system's temporary directory.
[[nodiscard]] std::string MakeTempDirectory();

}  // namespace lifecycle_test
