/*
 * Answers a request for an API signature: binds the request into a record, has keykit sign with
 * its id and key, and sends one reply, through either the failure helper or the render at the end.
 */
#include "ctrl/api.h"

#include "ctrl/ctrl_model/generate_api_sign_model.h"
#include "ctrl/errors.h"
#include "ctrl/handler.h"
#include "keykit/digest.h"
#include "web/envelope.h"

namespace ctrl {

using ctrl_model::GenerateApiSignReq;

void HandleGenerateApiSign(web::Context& c) {
  GenerateApiSignReq req;
  if (!BindOrReply(c, "GenerateApiSign", req)) return;
  web::ReplyEnvelope reply;
  auto sign = keykit::GenerateApiSign(req.secret_id, req.secret_key.value());
  if (!sign.has_value()) {
    // On failure signData is still present but is an empty string, where success gives an object
    // with three fields.
    reply.SetText("signData", "");
    ReplyFailureWithLine(c, errors::ApiSignFailureLine(sign.error()), sign.error(),
                         std::move(reply));
    return;
  }
  reply.Set("signData", web::JsonObject{{{"Signature", std::move(sign->signature)},
                                         {"SignatureTime", std::move(sign->signature_time)},
                                         {"Nonce", sign->nonce}}});
  reply.SetErr("");
  web::Render(c, reply);
}

}  // namespace ctrl
