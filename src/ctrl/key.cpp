#include "ctrl/key.h"

#include <fmt/printf.h>

#include "ctrl/ctrl_model/sm3_hash_model.h"
#include "keykit/conversions.h"
#include "keykit/create_mnemonic.h"
#include "keykit/digest.h"
#include "keykit/key_pair.h"
#include "keykit/signing.h"
#include "web/binding.h"
#include "web/console.h"
#include "web/envelope.h"

namespace ctrl {

namespace {

// The pattern of the routes that answer one text: bind, run `operation` on the record,
// reply with its text under `result_key`, printing the handler's line on failure.
template <class Record, class Operation>
void ServeText(web::Context& c, std::string_view handler, std::string_view result_key,
               Operation operation) {
  web::ReplyEnvelope reply;
  Record req;
  if (auto bound = web::Bind(c, req); !bound) {
    web::PrintOut(fmt::sprintf("%s ShouldBind err %s", handler, bound.error().text()));
    reply.SetErr(bound.error().text());
    web::Render(c, reply);
    return;
  }
  base::Result<std::string> result = operation(req);
  if (!result) {
    web::PrintOut(fmt::sprintf("%s err %s", handler, result.error().text()));
    reply.SetErr(result.error().text());
    web::Render(c, reply);
    return;
  }
  reply.SetText(std::string(result_key), std::move(*result));
  reply.SetErr("");
  web::Render(c, reply);
}

}  // namespace

void SM3Hash(web::Context& c) {
  // Binding guarantees Data is present: the field is required.
  ServeText<ctrl_model::SM3HashReq>(c, "SM3Hash", "digest", [](const ctrl_model::SM3HashReq& req) {
    return keykit::Sm3HexDigest(*req.Data);
  });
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
  reply.SetText("mnemonic", std::string(mnemonic->text()));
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
  reply.SetText("priKey", std::string(pair->private_pem.text()));
  reply.SetText("pubKey", std::move(pair->public_pem));
  reply.SetErr("");
  web::Render(c, reply);
}


void PriKey2PubKey(web::Context& c) {
  ServeText<PriKey2PubKeyReq>(c, "PriKey2PubKey", "pub",
                              [](const PriKey2PubKeyReq& req) { return keykit::PriKey2PubKey(req.Pri); });
}

void PubKey2Address(web::Context& c) {
  ServeText<PubKey2AddressReq>(c, "PubKey2Address", "address", [](const PubKey2AddressReq& req) {
    return keykit::PubKey2Address(req.PubKey);
  });
}

void PriKey2Address(web::Context& c) {
  ServeText<PriKey2AddressReq>(c, "PriKey2Address", "address", [](const PriKey2AddressReq& req) {
    return keykit::PriKey2Address(req.PriKey);
  });
}

void SignByPriKey(web::Context& c) {
  ServeText<SignByPriKeyReq>(c, "SignByPriKey", "signedData", [](const SignByPriKeyReq& req) {
    return keykit::SignByPriKey(req.PriKey, req.Data);
  });
}

void VerifyByPubKey(web::Context& c) {
  web::ReplyEnvelope reply;
  VerifyByPubKeyReq req;
  if (auto bound = web::Bind(c, req); !bound) {
    web::PrintOut(fmt::sprintf("VerifyByPubKey ShouldBind err %s", bound.error().text()));
    reply.SetErr(bound.error().text());
    web::Render(c, reply);
    return;
  }
  auto valid = keykit::VerifyByPubKey(req.PubKey, req.SignedData, req.Data);
  if (!valid) {
    web::PrintOut(fmt::sprintf("VerifyByPubKey err %s", valid.error().text()));
    reply.SetErr(valid.error().text());
    web::Render(c, reply);
    return;
  }
  reply.Set("isValid", *valid);
  reply.SetErr("");
  web::Render(c, reply);
}

}  // namespace ctrl
