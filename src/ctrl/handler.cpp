/*
 * Failures funnel through ReplyFailureWithLine: the wrappers only word the console line, while
 * ReplyErr replies without printing.
 */
#include "ctrl/handler.h"

#include <utility>

#include "ctrl/errors.h"
#include "web/envelope.h"

namespace ctrl {

void ReplyErr(web::Context& c, std::string err) {
  web::ReplyEnvelope reply;
  reply.SetErr(std::move(err));
  web::Render(c, reply);
}

void ReplyFailureWithLine(web::Context& c, std::string_view line, const base::Error& error,
                          web::ReplyEnvelope reply) {
  c.console().Print(line);
  // Added to the caller's fields, so /createMnemonic's failure keeps its empty "mnemonic".
  reply.SetErr(error.text());
  web::Render(c, reply);
}

void ReplyFailure(web::Context& c, std::string_view handler, const base::Error& error,
                  web::ReplyEnvelope reply) {
  // The temporary string lives until the call returns, which keeps the `line` view valid.
  ReplyFailureWithLine(c, errors::FailureLine(handler, error), error, std::move(reply));
}

void ReplyBindFailure(web::Context& c, std::string_view handler, const base::Error& error) {
  ReplyFailureWithLine(c, errors::BindFailureLine(handler, error), error);
}

}  // namespace ctrl
