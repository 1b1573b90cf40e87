/*
 * Spawns a helper program with its standard output on a pipe, reads that pipe line by line under a
 * deadline, and ends the program with SIGTERM or, failing that, SIGKILL. Start fills pid_ and
 * stdout_fd_, ReadLine keeps what it read beyond one line in buffered_, and Stop sets both ids
 * back to -1, so a second call finds nothing to do. Two free functions serve helpers that listen
 * on loopback: one picks a port by binding it for a moment, the other connects again and again
 * until something accepts.
 */
#include "child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "base/system_error.h"

extern char** environ;

namespace storeclient_test {

ChildProcess::~ChildProcess() { Stop(); }

base::Status ChildProcess::Start(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // Both ends close on exec, so the child keeps just the dup2 copy on its standard output. A read
  // here can then report end of file once that copy is gone.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return base::Fail(base::ErrorKind::kInternal, base::SystemText(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // The pointers in args borrow from argv, which must hold at least the program name. The error
  // comes back as the return value, not in errno.
  int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    // Stop signals a pid_ above 0, so a failed spawn must not leave a stray value here.
    pid_ = -1;
    return base::Fail(base::ErrorKind::kInternal, base::SystemText(rc));
  }
  stdout_fd_ = pipe_fds[0];
  return {};
}

base::Result<std::string> ChildProcess::ReadLine(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // One read may bring several lines: "80\nready\n" returns "80" now and leaves "ready\n" for
    // the next call, which then needs no read.
    if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return base::Fail(base::ErrorKind::kInternal, "timed out waiting for the child's output");
    pollfd poll_fd{stdout_fd_, POLLIN, 0};
    // A timeout or an interrupting signal goes back to the top, where the deadline decides.
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[512];
    ssize_t got = ::read(stdout_fd_, chunk, sizeof chunk);
    if (got <= 0) return base::Fail(base::ErrorKind::kInternal, "the child closed its output");
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}

void ChildProcess::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // A child that ignores SIGTERM for 5 s is killed, so a test never hangs here.
    for (int i = 0; i < 250 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // When the loop has already reaped the child, this call returns -1 and not 0, so no SIGKILL
    // goes to a process id that may belong to another process by now.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    ::close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

// Below the kernel's ephemeral range (32768 and up by default), where binds to port 0 and
// outgoing connections of the tests running beside this one never land between the pick
// and the child's bind.
base::Result<int> PickFreePort() {
  constexpr int kFirst = 10000, kCount = 22000;
  static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 7919u};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The unsigned product may wrap, and the remainder stays in 0..21999, so ports run from 10000
    // to 31999. A counter of 1 gives 104729 % 22000 = 16729, port 26729.
    const int port = kFirst + static_cast<int>(next.fetch_add(1) * 104729u % kCount);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::Fail(base::ErrorKind::kInternal, base::SystemText(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (bound) return port;
  }
  return base::Fail(base::ErrorKind::kInternal, "no free port below the ephemeral range");
}

base::Status WaitForPort(int port, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // A fresh socket per attempt, because POSIX leaves a socket's state unspecified after a failed
    // connect.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return base::Fail(base::ErrorKind::kInternal, "port did not open in time");
}

}  // namespace storeclient_test
