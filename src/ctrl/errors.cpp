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

std::string ServiceFailureText(std::string_view route, const base::Error& error) {
  return fmt::format("service.{} err:{}\n", route, error.text());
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

std::string RemoveFailureLine(std::string_view path, int error) {
  return base::FileError("remove", path, error).text() + "\n";
}

}  // namespace ctrl::errors
