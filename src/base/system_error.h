// Failures of system calls, in the texts every layer of the service shows for them.
#pragma once

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/shown_prefix.h"

namespace base {

// The system's text for `error` as it gives it: "No such file or directory". Through
// strerror_r, as threads may ask at once; glibc's strerror_r gives the text it has, in the
// buffer or in its own table.
inline std::string SystemText(int error) {
  std::array<char, 128> buffer{};
  return ::strerror_r(error, buffer.data(), buffer.size());
}

// SystemText(error) with its first letter in lower case: "no such file or directory".
inline std::string SystemErrorText(int error) {
  std::string text = SystemText(error);
  // The cast: tolower of a negative char is undefined.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// "<operation> <path>: <system text>", e.g. "open /a.png: no such file or directory"
// (kFileSystem). A path longer than any the system opens is cut (base/shown_prefix.h).
[[nodiscard]] inline Error FileError(std::string_view operation, std::string_view path, int error) {
  std::string text;
  text.append(operation).append(" ").append(ShownText(path, kShownPathBytes)).append(": ");
  text.append(SystemErrorText(error));
  return Error(ErrorKind::kFileSystem, std::move(text));
}

}  // namespace base
