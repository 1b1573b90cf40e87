/*
 * Holds header lookup and the storage of a request body, which starts in memory and continues in
 * an unnamed temporary file. Append fills memory up to kBodyMemoryBytes before it opens the file,
 * and ReadAt joins the two into one range of offsets. That works because memory stops growing once
 * a byte has been spilled. The body owns the file descriptor, and closing it also discards the
 * file.
 */
#include "web/request.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "web/errors.h"
#include "web/limits.h"

namespace web {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Folds ASCII letters only, so the result does not depend on the process locale.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// An unnamed file in the temporary directory: nothing is left behind, whatever happens.
base::Result<int> OpenAnonymousFile() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return base::Fail(errors::SpillFileFailed("open", errno));
  return fd;
}

}  // namespace

std::optional<std::string_view> Headers::Get(std::string_view name) const {
  for (const auto& field : fields_) {
    // The view points into the stored field and is good only while the fields are left unchanged.
    if (EqualsIgnoreCase(field.name, name)) return field.value;
  }
  return std::nullopt;
}

RequestBody::RequestBody(RequestBody&& other) noexcept
    : memory_(std::move(other.memory_)), spill_fd_(std::exchange(other.spill_fd_, -1)),
      spilled_(std::exchange(other.spilled_, 0)),
      too_large_(std::exchange(other.too_large_, false)) {}

RequestBody& RequestBody::operator=(RequestBody&& other) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    if (spill_fd_ >= 0) ::close(spill_fd_);
    memory_ = std::move(other.memory_);
    spill_fd_ = std::exchange(other.spill_fd_, -1);
    spilled_ = std::exchange(other.spilled_, 0);
    too_large_ = std::exchange(other.too_large_, false);
  }
  return *this;
}

RequestBody::~RequestBody() {
  if (spill_fd_ >= 0) ::close(spill_fd_);
}

void RequestBody::Reserve(std::uint64_t declared) {
  memory_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(declared, kBodyMemoryBytes)));
}

base::Status RequestBody::Append(std::string_view bytes) {
  if (spilled_ == 0) {
    // A body constructed from a string may already exceed kBodyMemoryBytes; the inner min then
    // makes the room 0 instead of letting the unsigned subtraction wrap.
    std::size_t room = kBodyMemoryBytes - std::min(memory_.size(), kBodyMemoryBytes);
    std::size_t take = std::min(room, bytes.size());
    memory_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (bytes.empty()) return {};
  }
  if (spill_fd_ < 0) {
    BASE_ASSIGN_OR_RETURN(spill_fd_, OpenAnonymousFile());
  }
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked, so the loop goes on from the new end of the file.
    // After a failure, the bytes already stored remain part of the body.
    ssize_t n = ::pwrite(spill_fd_, bytes.data(), bytes.size(), static_cast<off_t>(spilled_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(errors::SpillFileFailed("write", errno));
    }
    spilled_ += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// With 100 bytes in memory and 50 spilled, reading 30 bytes at offset 90 copies 10 from memory,
// then 20 from file offset 0.
base::Result<std::size_t> RequestBody::ReadAt(std::uint64_t offset, std::span<char> out) const {
  std::size_t copied = 0;
  if (offset < memory_.size()) {
    copied = std::min<std::size_t>(out.size(), memory_.size() - offset);
    std::memcpy(out.data(), memory_.data() + offset, copied);
    offset += copied;
  }
  // For a body wholly in memory size() equals memory_.size(), so the loop never runs and pread is
  // not called with a descriptor of -1.
  while (copied < out.size() && offset < size()) {
    std::uint64_t file_offset = offset - memory_.size();
    ssize_t n = ::pread(spill_fd_, out.data() + copied, out.size() - copied,
                        static_cast<off_t>(file_offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(errors::SpillFileFailed("read", errno));
    }
    // The file ended before the counted size; the caller gets the shorter count, not an error.
    if (n == 0) break;
    copied += static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return copied;
}

}  // namespace web
