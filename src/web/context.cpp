/*
 * Stores a handler's reply and derives from it, the attached errors and the noted flags one
 * outcome for the request.
 */
#include "web/context.h"

#include "web/multipart.h"

namespace web {

Context::Context(Request& request) : request_(request) {}

// Defaulted here because destroying multipart_ needs the complete MultipartForm, which the header
// only forward-declares.
Context::~Context() = default;

// Leaves reply_.headers untouched, so fields added earlier survive even a second call.
void Context::Write(int status, std::string content_type, std::string body) {
  reply_.status = status;
  reply_.content_type = std::move(content_type);
  reply_.body = std::move(body);
  written_ = true;
}

RequestConsole Context::console() const {
  if (log_format_ == LogFormat::kText) return {};
  return RequestConsole(request_.id, request_.method, request_.path);
}

Outcome Context::outcome() const {
  if (panicked_) return Outcome::kPanic;
  if (reply_.status < 200 || reply_.status > 299 || !errors_.empty()) return Outcome::kHttp;
  return err_reply_ ? Outcome::kErr : Outcome::kOk;
}

}  // namespace web
