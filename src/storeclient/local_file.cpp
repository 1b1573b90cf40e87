#include "storeclient/local_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/system_error.h"
#include "storeclient/errors.h"

namespace storeclient {
namespace {

// The elements of `path` made absolute, with "." and ".." and repeated slashes folded as
// text; nothing when the working directory cannot be read.
std::optional<std::vector<std::string>> Folded(std::string_view path) {
  std::vector<std::string> kept;
  std::string cwd;
  if (!path.starts_with('/')) {
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
    cwd = buffer;
  }
  for (std::string_view rest : {std::string_view(cwd), path}) {
    while (!rest.empty()) {
      std::size_t slash = rest.find('/');
      std::string_view part = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!kept.empty()) kept.pop_back();
        continue;
      }
      kept.emplace_back(part);
    }
  }
  return kept;
}

bool UnderProc(const std::vector<std::string>& elements) {
  return !elements.empty() && (elements.front() == "proc" || elements.front() == "sys");
}

// /proc and /sys, and the names of /dev that lead into /proc's descriptor links.
bool IsAlias(const std::vector<std::string>& elements) {
  if (UnderProc(elements)) return true;
  if (elements.size() < 2 || elements[0] != "dev") return false;
  const std::string& name = elements[1];
  return name == "fd" || name == "stdin" || name == "stdout" || name == "stderr";
}

bool UnderProc(std::string_view path) {
  auto elements = Folded(path);
  return elements && UnderProc(*elements);
}

// Follows `path` link by link as the kernel would and says whether any step lands on an
// alias: "/tmp/x" linking to "/dev/fd/3" passes /dev/fd, and /dev/fd itself links into
// /proc, whose descriptor links show the file another request holds open. Ends quietly at
// the first element that cannot be read: opening the path reports that.
bool PassesAnAlias(std::string_view path) {
  std::deque<std::string> pending;
  std::vector<std::string> resolved;
  auto queue_front = [&](std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
      std::size_t slash = text.find('/');
      if (std::string_view part = text.substr(0, slash); !part.empty()) parts.emplace_back(part);
      text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
  };
  if (!path.starts_with('/')) {
    auto cwd = Folded(".");
    if (!cwd) return false;
    resolved = std::move(*cwd);
  }
  queue_front(path);
  for (int links = 0; !pending.empty();) {
    std::string element = std::move(pending.front());
    pending.pop_front();
    if (element == ".") continue;
    if (element == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(element));
    if (IsAlias(resolved)) return true;
    std::string text;
    for (const std::string& part : resolved) text += "/" + part;
    struct stat info {};
    if (::lstat(text.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
    if (++links > 40) return false;  // ELOOP, reported by the open
    char target[PATH_MAX];
    ssize_t length = ::readlink(text.c_str(), target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return false;
    std::string_view link(target, static_cast<std::size_t>(length));
    resolved.pop_back();
    if (link.starts_with('/')) resolved.clear();
    queue_front(link);
  }
  return IsAlias(resolved);
}

// Opens `resolved` (a path whose links are resolved) refusing any link on the way, so
// that nothing swapped in since the checks leads elsewhere; plain open with O_NOFOLLOW
// where the kernel lacks openat2.
int OpenResolved(const char* resolved) {
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd = ::syscall(SYS_openat2, AT_FDCWD, resolved, &how, sizeof how);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
  return ::open(resolved, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
}

}  // namespace

base::Result<LocalFile> LocalFile::Open(std::string_view path) {
  if (path.empty()) return base::Fail(errors::FilePathInvalid());
  const std::string given(path);
  if (UnderProc(given)) return base::Fail(errors::FileUnderProc(given));
  struct stat info {};
  if (::stat(given.c_str(), &info) != 0) return base::Fail(base::FileError("open", given, errno));
  if (S_ISDIR(info.st_mode)) return base::Fail(base::FileError("read", given, EISDIR));
  if (!S_ISREG(info.st_mode)) return base::Fail(errors::FileNotRegular(given));
  if (info.st_nlink == 0) return base::Fail(errors::FileWithoutName(given));
  auto folded = Folded(given);
  if ((folded && IsAlias(*folded)) || PassesAnAlias(given)) {
    return base::Fail(errors::FileUnderProc(given));
  }
  char resolved[PATH_MAX];
  if (::realpath(given.c_str(), resolved) == nullptr) {
    return base::Fail(base::FileError("open", given, errno));
  }
  if (UnderProc(resolved)) return base::Fail(errors::FileUnderProc(given));
  int fd = OpenResolved(resolved);
  if (fd < 0) return base::Fail(base::FileError("open", given, errno));
  LocalFile file(fd, 0);
  if (::fstat(fd, &info) != 0) return base::Fail(base::FileError("stat", given, errno));
  if (!S_ISREG(info.st_mode)) return base::Fail(errors::FileNotRegular(given));
  if (info.st_nlink == 0) return base::Fail(errors::FileWithoutName(given));
  file.size_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

base::Result<LocalFile> LocalFile::Adopt(int fd, std::string_view name) {
  LocalFile file(fd, 0);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return base::Fail(base::FileError("stat", name, errno));
  file.size_ = static_cast<std::uint64_t>(info.st_size);
  return file;
}

LocalFile::LocalFile(LocalFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

LocalFile& LocalFile::operator=(LocalFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

LocalFile::~LocalFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace storeclient
