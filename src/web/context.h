// What a route handler gets: the request, a place for its reply, and the parsed forms.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "web/log_format.h"
#include "web/outcome.h"
#include "web/request.h"
#include "web/request_console.h"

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

  // The console format of the request's own lines; the json request logger sets kJson.
  void set_log_format(LogFormat format) { log_format_ = format; }
  LogFormat log_format() const { return log_format_; }
  // Where the request's own lines go; handlers print their failure lines through it.
  RequestConsole console() const;

  // What the chain learnt for the metrics and the json log, which read it afterwards.
  // The envelope's "err" was not empty (set by Render).
  void MarkErrReply() { err_reply_ = true; }
  // The recovery layer answered 500.
  void MarkPanic() { panicked_ = true; }
  // The failure a handler reported, by kind: the metrics count the store's.
  void NoteFailure(base::ErrorKind kind) { failure_kind_ = kind; }
  std::optional<base::ErrorKind> failure_kind() const { return failure_kind_; }
  // Bytes the request uploaded to the object store.
  void NoteUploadedBytes(std::uint64_t bytes) { uploaded_bytes_ += bytes; }
  std::uint64_t uploaded_bytes() const { return uploaded_bytes_; }
  // kPanic, else kHttp for a status outside 200-299 or an attached error, else kErr or kOk.
  Outcome outcome() const;

 private:
  Request& request_;
  Reply reply_;
  bool written_ = false;
  bool err_reply_ = false;
  bool panicked_ = false;
  LogFormat log_format_ = LogFormat::kText;
  std::optional<base::ErrorKind> failure_kind_;
  std::uint64_t uploaded_bytes_ = 0;
  std::vector<std::string> errors_;
  std::unique_ptr<base::Result<std::unique_ptr<MultipartForm>>> multipart_;
};

// A route handler: a function from request to reply (the admin routes carry their state).
using Handler = std::function<void(Context&)>;

}  // namespace web
