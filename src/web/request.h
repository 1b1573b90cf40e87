// A parsed HTTP request as handlers and the binder see it; knows nothing of the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace web {

struct Header {
  std::string name;
  std::string value;
};

// Header fields in arrival order; names compare without regard to ASCII case.
class Headers {
 public:
  void Reserve(std::size_t count) { fields_.reserve(count); }
  void Add(std::string name, std::string value) {
    fields_.push_back({std::move(name), std::move(value)});
  }
  // The first value of `name`, or nothing when the field is absent.
  std::optional<std::string_view> Get(std::string_view name) const;
  const std::vector<Header>& fields() const { return fields_; }

 private:
  std::vector<Header> fields_;
};

// The request body: up to kBodyMemoryBytes held in memory, the rest in an anonymous
// temporary file that disappears when the body is destroyed.
class RequestBody {
 public:
  RequestBody() = default;
  explicit RequestBody(std::string memory) : memory_(std::move(memory)) {}
  RequestBody(RequestBody&& other) noexcept;
  RequestBody& operator=(RequestBody&& other) noexcept;
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;
  ~RequestBody();

  // Makes room in memory for a body of `declared` bytes (up to kBodyMemoryBytes), so that
  // it is not copied as it grows.
  void Reserve(std::uint64_t declared);
  // Appends bytes, spilling to the temporary file once memory holds kBodyMemoryBytes.
  [[nodiscard]] base::Status Append(std::string_view bytes);

  std::uint64_t size() const { return memory_.size() + spilled_; }
  bool in_memory() const { return spilled_ == 0; }
  // The bytes held in memory: the whole body when in_memory().
  std::string_view memory() const { return memory_; }
  // Copies up to out.size() bytes starting at `offset`; gives the count copied (0 at end).
  [[nodiscard]] base::Result<std::size_t> ReadAt(std::uint64_t offset, std::span<char> out) const;

  // The body was longer than its route can use and was left unread: the binder answers
  // errors::BodyTooLarge for it.
  void MarkTooLarge() { too_large_ = true; }
  bool too_large() const { return too_large_; }

 private:
  std::string memory_;
  int spill_fd_ = -1;
  std::uint64_t spilled_ = 0;
  bool too_large_ = false;
};

// How much of a request body its route can use, worked out from the head alone, before
// any of the body is read.
struct BodyAllowance {
  std::uint64_t max_bytes = 0;  // 0: the route uses no body
  // For a longer body, whether the handler still runs (with the body left unread and
  // marked too large): a route that ignores the body, or one whose binder answers the
  // too-large error. Otherwise the longer body is refused with 413.
  bool handler_runs_when_longer = true;
};

struct Request {
  std::string method;     // "GET", "POST", ...
  std::string target;     // the request-target as received, e.g. "/a%20b?x=1"
  std::string path;       // the decoded path, e.g. "/a b"
  std::string raw_query;  // the query without "?", still encoded; empty when none
  std::string version;    // "HTTP/1.1"
  Headers headers;
  RequestBody body;
  std::string peer;  // remote endpoint as "ip:port" or "[ipv6]:port"
  std::string id;    // the caller's X-Request-Id when valid, else a new one (web/request_id.h)
  // The common name of the client's certificate on a TLS listener that asks for one ("" for
  // a certificate without one); nothing on other listeners.
  std::optional<std::string> client_cn;
};

}  // namespace web
