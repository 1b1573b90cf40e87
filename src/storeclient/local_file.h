// The local file of one upload: opened once, checked on its descriptor, and read through
// that descriptor alone, so that what is sent is what was checked.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace storeclient {

class LocalFile {
 public:
  // Opens the caller's file at `path`. It must be a regular file with a name on disk,
  // reached through no descriptor alias: not under /proc or /sys, /dev/fd or /dev/std*,
  // as written or through any link on the way, so that no caller reaches a FIFO (whose
  // open would block), a device, or a file that this process holds open for someone
  // else. Fails with errors::FilePathInvalid (an empty path), base::FileError texts,
  // errors::FileNotRegular, FileUnderProc or FileWithoutName.
  [[nodiscard]] static base::Result<LocalFile> Open(std::string_view path);

  // Takes over `fd`, a file the service wrote itself (it may have no name on disk).
  // Fails with base::FileError("stat", `name`, ...) when its size cannot be read.
  [[nodiscard]] static base::Result<LocalFile> Adopt(int fd, std::string_view name);

  LocalFile(LocalFile&& other) noexcept;
  LocalFile& operator=(LocalFile&& other) noexcept;
  LocalFile(const LocalFile&) = delete;
  LocalFile& operator=(const LocalFile&) = delete;
  ~LocalFile();

  int fd() const { return fd_; }
  // The size when it was opened; the parts are planned on it.
  std::uint64_t size() const { return size_; }

 private:
  LocalFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace storeclient
