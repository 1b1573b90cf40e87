// Errors as values: every operation that can fail returns Result<T>.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// What went wrong, for code that must react to it. Callers see only the text; code decides
// by the kind, never by the text, so rewording a message changes no behaviour.
enum class ErrorKind : std::uint8_t {
  kInvalidInput,     // malformed or out-of-range input from outside
  kEmptyInput,       // there was nothing to read at all
  kTruncatedInput,   // the input ends inside a value
  kTooLarge,         // a size or count limit was exceeded
  kUnsupported,      // a format, type or algorithm this code does not handle
  kNotFound,         // a named thing is absent
  kAlreadyExists,    // a named thing is there already
  kFileSystem,       // a local file could not be opened, read or written
  kConnect,          // a remote peer could not be reached
  kTimeout,          // a wait ran out
  kTransport,        // an exchange with a remote peer broke after connecting
  kRemoteStatus,     // a remote peer answered with an error
  kInternal,         // a fault of this program or its platform
};

// A failure: its kind and the exact text that callers and replies show.
class Error {
 public:
  Error(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  ErrorKind kind() const { return kind_; }
  const std::string& text() const& { return text_; }
  std::string&& text() && { return std::move(text_); }

  // The same kind with the text wrapped by a layer that adds context: "parse url failed, [err:%s]".
  Error Wrapped(std::string_view before, std::string_view after = {}) && {
    std::string text;
    text.reserve(before.size() + text_.size() + after.size());
    text.append(before).append(text_).append(after);
    return Error(kind_, std::move(text));
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  std::string text_;
};

template <class T>
using Result = std::expected<T, Error>;

// Result of an operation that gives nothing but can fail.
using Status = Result<void>;

// The failure branch of any Result: `return base::Fail(ErrorKind::kInvalidInput, kText);`.
[[nodiscard]] inline std::unexpected<Error> Fail(ErrorKind kind, std::string text) {
  return std::unexpected<Error>(std::in_place, kind, std::move(text));
}

[[nodiscard]] inline std::unexpected<Error> Fail(Error error) {
  return std::unexpected<Error>(std::move(error));
}

}  // namespace base

// Propagates a failed Result/Status to the caller, which must itself return a Result.
#define BASE_RETURN_IF_ERROR(expr)                             \
  do {                                                         \
    if (auto base_status_ = (expr); !base_status_.has_value()) \
      return ::base::Fail(std::move(base_status_).error());    \
  } while (false)

#define BASE_CONCAT_INNER_(a, b) a##b
#define BASE_CONCAT_(a, b) BASE_CONCAT_INNER_(a, b)

// `BASE_ASSIGN_OR_RETURN(auto key, ParsePublicKey(text));` declares `key` from the
// value or returns the error.
#define BASE_ASSIGN_OR_RETURN(lhs, expr) \
  BASE_ASSIGN_OR_RETURN_IMPL_(BASE_CONCAT_(base_result_, __LINE__), lhs, expr)
#define BASE_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)                  \
  auto tmp = (expr);                                                 \
  if (!tmp.has_value()) return ::base::Fail(std::move(tmp).error()); \
  lhs = std::move(*tmp)
