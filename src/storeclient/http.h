// The client's own HTTP exchange types: a request goes into a Transport, a reply comes out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"

namespace storeclient {

// Header fields in order; names compare without regard to ASCII case.
class HeaderList {
 public:
  // Appends a field, keeping any earlier field of the same name.
  void Add(std::string name, std::string value);
  // Replaces every field of `name` with one field holding `value`.
  void Set(std::string_view name, std::string value);
  // The first value of `name`, or nothing when absent.
  std::optional<std::string_view> Get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// A byte range of a local file that stays open for the whole upload: every attempt reads
// it with pread through this descriptor (never reopened by path), which the upload owns.
struct FileRange {
  int fd = -1;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// No body, bytes held in memory, or a streamed file range.
using RequestBody = std::variant<std::monostate, std::string, FileRange>;

// Length in bytes of a body.
std::uint64_t BodySize(const RequestBody& body);

struct HttpRequest {
  std::string method;  // "HEAD", "POST", "PUT", ...
  std::string url;     // absolute; path and query exactly as they go on the wire
  HeaderList headers;  // the fields the client sets; "Host" travels with the URL
  RequestBody body;
};

struct HttpReply {
  std::string proto = "HTTP/1.1";  // protocol and version, e.g. "HTTP/1.1" or "HTTP/2"
  int proto_major = 1;
  int proto_minor = 1;
  int status = 0;
  std::string status_text;  // "200 OK"
  HeaderList headers;
  std::string body;
  std::int64_t content_length = -1;  // from the reply's Content-Length, -1 when unknown
  bool tls = false;                  // the exchange ran over TLS
};

// The parts of an absolute URL that signing and error texts need.
struct UrlParts {
  std::string origin;     // "scheme://authority"
  std::string path;       // as on the wire (encoded), "/" when empty
  std::string raw_query;  // without "?", empty when none
};

// Splits an absolute URL text; never fails (missing parts come back empty).
UrlParts SplitUrl(std::string_view url);

// One stage that carries a request to the store and brings back its reply.
class Transport {
 public:
  virtual ~Transport() = default;
  // Sends `request`. Fails only when no reply came, with the HTTP client's text
  // ("Put \"http://host/key\": <reason>", the URL without its query).
  [[nodiscard]] virtual base::Result<HttpReply> RoundTrip(const HttpRequest& request) = 0;
};

}  // namespace storeclient
