/*
 * Answers a request with an envelope carrying only an err text; a binding failure also prints a
 * console line, which names the handler.
 */
#include "ctrl/handler.h"

#include "ctrl/errors.h"
#include "web/envelope.h"

namespace ctrl {

void ReplyErr(web::Context& c, std::string err) {
  web::ReplyEnvelope reply;
  reply.SetErr(std::move(err));
  web::Render(c, reply);
}

void ReplyBindFailure(web::Context& c, std::string_view handler, const base::Error& error) {
  c.console().Print(errors::BindFailureLine(handler, error));
  ReplyErr(c, error.text());
}

}  // namespace ctrl
