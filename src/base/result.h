// Errors as values: every operation that can fail returns Result<T>.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace base {

// A failure, carried as the exact text that callers and replies show.
class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  const std::string& text() const& { return text_; }
  std::string&& text() && { return std::move(text_); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string text_;
};

template <class T>
using Result = std::expected<T, Error>;

// Result of an operation that gives nothing but can fail.
using Status = Result<void>;

// The failure branch of any Result: `return base::Fail("empty index path");`.
[[nodiscard]] inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(std::in_place, std::move(text));
}

[[nodiscard]] inline std::unexpected<Error> Fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

}  // namespace base

// Propagates a failed Result/Status to the caller, which must itself return a Result.
#define BASE_RETURN_IF_ERROR(expr)                               \
  do {                                                           \
    if (auto base_status_ = (expr); !base_status_.has_value())   \
      return ::base::Fail(std::move(base_status_).error());      \
  } while (false)

#define BASE_CONCAT_INNER_(a, b) a##b
#define BASE_CONCAT_(a, b) BASE_CONCAT_INNER_(a, b)

// `BASE_ASSIGN_OR_RETURN(auto key, ParsePublicKey(text));` declares `key` from the
// value or returns the error.
#define BASE_ASSIGN_OR_RETURN(lhs, expr) \
  BASE_ASSIGN_OR_RETURN_IMPL_(BASE_CONCAT_(base_result_, __LINE__), lhs, expr)
#define BASE_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)               \
  auto tmp = (expr);                                              \
  if (!tmp.has_value()) return ::base::Fail(std::move(tmp).error()); \
  lhs = std::move(*tmp)
