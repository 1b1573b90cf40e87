// What a route handler gets: the request, a place for its reply, and the parsed forms.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "web/request.h"

namespace web {

class MultipartForm;  // web/multipart.h

// The reply a handler writes. Nothing reaches the wire until the handler returns.
struct Reply {
  int status = 200;
  std::string content_type;  // empty: no Content-Type field
  std::vector<Header> headers;
  std::string body;
};

class Context {
 public:
  explicit Context(Request& request);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const Request& request() const { return request_; }

  // Sets the reply; a later call replaces an earlier one.
  void Write(int status, std::string content_type, std::string body);
  bool written() const { return written_; }
  Reply& reply() { return reply_; }
  const Reply& reply() const { return reply_; }

  // Errors attached to the request; the request logger prints them after its line.
  void AttachError(std::string text) { errors_.push_back(std::move(text)); }
  const std::vector<std::string>& errors() const { return errors_; }

  // The multipart body, parsed on first use. Fails with errors::NotMultipart (the one
  // failure of kind kUnsupported) for other bodies, or as MultipartForm::Parse for a
  // malformed one; later calls give the same outcome.
  [[nodiscard]] base::Result<const MultipartForm*> Multipart();

 private:
  Request& request_;
  Reply reply_;
  bool written_ = false;
  std::vector<std::string> errors_;
  std::unique_ptr<base::Result<std::unique_ptr<MultipartForm>>> multipart_;
};

// A route handler: a plain function from request to reply.
using Handler = void (*)(Context&);

}  // namespace web
