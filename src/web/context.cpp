#include "web/context.h"

#include "web/multipart.h"

namespace web {

Context::Context(Request& request) : request_(request) {}

Context::~Context() = default;

void Context::Write(int status, std::string content_type, std::string body) {
  reply_.status = status;
  reply_.content_type = std::move(content_type);
  reply_.body = std::move(body);
  written_ = true;
}

}  // namespace web
