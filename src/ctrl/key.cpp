#include "ctrl/key.h"

#include <fmt/printf.h>

#include "ctrl/ctrl_model/sm3_hash_model.h"
#include "keykit/digest.h"
#include "keykit/key_pair.h"
#include "keykit/mnemonic.h"
#include "web/binding.h"
#include "web/console.h"
#include "web/envelope.h"

namespace ctrl {

void SM3Hash(web::Context& c) {
  web::ReplyEnvelope reply;
  ctrl_model::SM3HashReq req;
  if (auto bound = web::Bind(c, req); !bound) {
    web::PrintOut(fmt::sprintf("SM3Hash ShouldBind err %s", bound.error().text()));
    reply.SetErr(bound.error().text());
    web::Render(c, reply);
    return;
  }
  auto digest = keykit::SM3Hash(*req.Data);
  if (!digest) {
    web::PrintOut(fmt::sprintf("SM3Hash err %s", digest.error().text()));
    reply.SetErr(digest.error().text());
    web::Render(c, reply);
    return;
  }
  reply.SetText("digest", std::move(*digest));
  reply.SetErr("");
  web::Render(c, reply);
}

void CreateMnemonic(web::Context& c) {
  web::ReplyEnvelope reply;
  auto mnemonic = keykit::CreateMnemonic();
  if (!mnemonic) {
    web::PrintOut(fmt::sprintf("CreateMnemonic err %s", mnemonic.error().text()));
    reply.SetText("mnemonic", "");
    reply.SetErr(mnemonic.error().text());
    web::Render(c, reply);
    return;
  }
  reply.SetText("mnemonic", std::move(*mnemonic));
  reply.SetErr("");
  web::Render(c, reply);
}

void DeriveKeyPair(web::Context& c) {
  web::ReplyEnvelope reply;
  DeriveKeyPairReq req;
  if (auto bound = web::Bind(c, req); !bound) {
    web::PrintOut(fmt::sprintf("DeriveKeyPair ShouldBind err %s", bound.error().text()));
    reply.SetErr(bound.error().text());
    web::Render(c, reply);
    return;
  }
  // The child index is the low 32 bits of Index (two's complement): Index mod 2^32.
  const auto index = static_cast<std::uint32_t>(static_cast<std::uint64_t>(req.Index));
  auto pair = keykit::DeriveKeyPair(req.Mnemonic, index);
  if (!pair) {
    web::PrintOut(fmt::sprintf("DeriveKeyPair err %s", pair.error().text()));
    reply.SetErr(pair.error().text());
    web::Render(c, reply);
    return;
  }
  reply.SetText("priKey", std::move(pair->priKey));
  reply.SetText("pubKey", std::move(pair->pubKey));
  reply.SetErr("");
  web::Render(c, reply);
}

}  // namespace ctrl
