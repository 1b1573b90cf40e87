// Captures what the service writes to standard output or standard error during a test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace testing_support {

// From construction until Finish(), everything written to `fd` (1 or 2) goes into a
// temporary file instead. Keep the window short: test failures printed meanwhile are
// captured too, so check the text after Finish().
class ConsoleCapture {
 public:
  explicit ConsoleCapture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    file_ = std::tmpfile();
    saved_ = ::dup(fd_);
    ::dup2(::fileno(file_), fd_);
  }
  ~ConsoleCapture() { Finish(); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Everything written so far; the capture goes on.
  std::string Text() const {
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    ssize_t n = 0;
    while ((n = ::pread(::fileno(file_), chunk, sizeof(chunk), offset)) > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
      offset += n;
    }
    return text;
  }

  // Restores the stream and gives everything written to it meanwhile.
  std::string Finish() {
    if (saved_ < 0) return final_text_;
    std::fflush(nullptr);
    final_text_ = Text();
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
    std::fclose(file_);
    return final_text_;
  }

 private:
  int fd_;
  int saved_ = -1;
  std::FILE* file_ = nullptr;
  std::string final_text_;
};

}  // namespace testing_support
