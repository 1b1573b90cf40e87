#include "ctrl/api.h"

#include <fmt/printf.h>

#include "keykit/digest.h"
#include "web/console.h"
#include "web/envelope.h"

namespace ctrl {

void GenerateApiSign(web::Context& c) {
  web::ReplyEnvelope reply;
  GenerateApiSignReq req;
  if (auto bound = web::Bind(c, req); !bound) {
    web::PrintOut(fmt::sprintf("GenerateApiSign ShouldBind err %s", bound.error().text()));
    reply.SetErr(bound.error().text());
    web::Render(c, reply);
    return;
  }
  auto sign = keykit::GenerateApiSign(req.SecretId, req.SecretKey);
  if (!sign) {
    web::PrintOut(fmt::sprintf("get sign data err %s", sign.error().text()));
    reply.SetErr(sign.error().text());
    reply.SetText("signData", "");
    web::Render(c, reply);
    return;
  }
  reply.Set("signData", web::JsonObject{{{"Signature", sign->signature},
                                         {"SignatureTime", sign->signature_time},
                                         {"Nonce", sign->nonce}}});
  reply.SetErr("");
  web::Render(c, reply);
}

}  // namespace ctrl
