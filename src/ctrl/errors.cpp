#include "ctrl/errors.h"

#include <fmt/format.h>

#include "base/system_error.h"

namespace ctrl::errors {

std::string BindFailureLine(std::string_view handler, const base::Error& error) {
  return fmt::format("{} ShouldBind err {}", handler, error.text());
}

std::string FailureLine(std::string_view handler, const base::Error& error) {
  return fmt::format("{} err {}", handler, error.text());
}

base::Error BatchSize(std::size_t count, std::size_t limit) {
  return {count > limit ? base::ErrorKind::kTooLarge : base::ErrorKind::kInvalidInput,
          fmt::format("items must hold 1 to {} entries, got {}", limit, count)};
}

std::string ApiSignFailureLine(const base::Error& error) {
  return fmt::format("get sign data err {}", error.text());
}

namespace {

// Texts from the store (its error code and message, reply headers, upload id) reach the
// console inside failure texts: their control characters are escaped so that no store can
// write lines or terminal sequences of its own. Other bytes stay as they are.
std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += fmt::format("\\x{:02x}", byte);
    }
  }
  return out;
}

}  // namespace

std::string ServiceFailureText(std::string_view route, const base::Error& error) {
  return fmt::format("service.{} err:{}\n", route, error.text());
}

std::string ServiceFailureLine(std::string_view route, const base::Error& error) {
  return fmt::format("service.{} err:{}\n", route, EscapeControls(error.text()));
}

std::string FilePartLine(const base::Error& error) {
  return fmt::format("Invalid upload file http request, errmsg: {}", error.text());
}

std::string FileReadLine(const base::Error& error) {
  return fmt::format("File.Read err: {}", error.text());
}

base::Error EmptyFilePart() { return {base::ErrorKind::kEmptyInput, "EOF"}; }

std::string KeyCheckFailureText(const base::Error& error) {
  return fmt::format("fileName is Exist ,err:{}\n", error.text());
}

}  // namespace ctrl::errors
