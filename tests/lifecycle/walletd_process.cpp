/*
 * Runs the walletd binary as a child process and collects what it prints through files rather than
 * pipes, so a talkative child never blocks on a reader. Start forks with both streams pointed into
 * a fresh temporary directory, WaitForExit polls until the child is reaped, and the destructor
 * kills and reaps whatever still runs before deleting that directory. Signal, WaitForExit and the
 * destructor share exited_: once it is set the pid has been reaped and is not used again. RunToEnd
 * chains these steps for a run that ends by itself.
 */
#include "walletd_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/system_error.h"

extern char** environ;

namespace lifecycle_test {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string MakeTempDirectory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "walletd-lifecycle-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so afterwards pattern holds the real path. The
  // return type has no room for an error, hence the abort.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

base::Result<WalletdProcess> WalletdProcess::Start(const std::vector<std::string>& args,
                                                   const std::string& directory,
                                                   const std::vector<std::string>& environment,
                                                   int open_file_limit) {
  std::string output_directory = MakeTempDirectory();
  std::vector<std::string> argv_text{WALLETD_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers lead into argv_text, which must not grow or go away before execve. All of it is
  // built before the fork, which leaves the child with plain system calls.
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
  env_text.insert(env_text.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string out_path = output_directory + "/stdout";
  std::string err_path = output_directory + "/stderr";

  pid_t pid = ::fork();
  if (pid < 0)
    return base::Fail(base::ErrorKind::kInternal, std::string("fork: ") + base::SystemText(errno));
  // A failed redirect, chdir, limit or exec ends the child with 127, so the caller sees an exit
  // status and not an error from Start.
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(127);
    }
    if (open_file_limit > 0) {
      rlimit limit{static_cast<rlim_t>(open_file_limit), static_cast<rlim_t>(open_file_limit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return WalletdProcess(pid, output_directory);
}

// With pid_ at -1 the moved-from object neither signals nor kills the child that now belongs to
// the new one.
WalletdProcess::WalletdProcess(WalletdProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exited_(other.exited_), status_(other.status_),
      output_directory_(std::move(other.output_directory_)) {}

WalletdProcess::~WalletdProcess() {
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (!output_directory_.empty()) {
    // The error_code overload reports a failed removal without throwing, as an exception must not
    // leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(output_directory_, ignored);
  }
}

void WalletdProcess::Signal(int signal) const {
  if (pid_ > 0 && !exited_) ::kill(pid_, signal);
}

std::optional<int> WalletdProcess::WaitForExit(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // The child is polled before the deadline is looked at, so a timeout of 0 still checks once.
  // Later calls skip the loop and return the stored status_.
  while (!exited_) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      // A death by signal leaves status_ empty and so looks like a timeout here; running() tells
      // the two apart.
      if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

std::string WalletdProcess::Stdout() const { return ReadWhole(output_directory_ + "/stdout"); }

std::string WalletdProcess::Stderr() const { return ReadWhole(output_directory_ + "/stderr"); }

base::Result<Finished> RunToEnd(const std::vector<std::string>& args,
                                const std::vector<std::string>& environment) {
  std::string directory = MakeTempDirectory();
  auto process = WalletdProcess::Start(args, directory, environment);
  if (!process.has_value()) return base::Fail(process.error());
  std::optional<int> status = process->WaitForExit(std::chrono::seconds(10));
  // The output is read while process still exists, because its destructor deletes the files.
  Finished finished{status.value_or(-1), process->Stdout(), process->Stderr()};
  std::filesystem::remove_all(directory);
  if (!status) return base::Fail(base::ErrorKind::kTimeout, "walletd did not end within 10 s");
  return finished;
}

}  // namespace lifecycle_test
