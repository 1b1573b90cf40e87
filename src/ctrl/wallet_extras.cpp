#include "ctrl/wallet_extras.h"

#include "ctrl/ctrl_model/wallet_extras_model.h"
#include "ctrl/errors.h"
#include "ctrl/handler.h"
#include "keykit/account.h"
#include "keykit/certificate_request.h"
#include "keykit/encrypting.h"
#include "web/envelope.h"

namespace ctrl {

using ctrl_model::CreateCsrReq;
using ctrl_model::DecryptByPriKeyReq;
using ctrl_model::DeriveAccountKeyReq;
using ctrl_model::DeriveAddressesReq;
using ctrl_model::EncryptByPubKeyReq;

void HandleDeriveAccountKey(web::Context& c) {
  ServeText<DeriveAccountKeyReq>(c, "DeriveAccountKey", "accountKey", [](const DeriveAccountKeyReq& req) {
    return keykit::DeriveAccountKey(req.mnemonic.text());
  });
}

void HandleDeriveAddresses(web::Context& c) {
  DeriveAddressesReq req;
  if (!BindOrReply(c, "DeriveAddresses", req)) return;
  const auto from = static_cast<std::uint32_t>(static_cast<std::uint64_t>(req.from));
  auto addresses = keykit::DeriveAddresses(req.account_key, from, req.count);
  if (!addresses.has_value()) {
    ReplyFailure(c, "DeriveAddresses", addresses.error());
    return;
  }
  web::JsonArray items;
  items.items.reserve(addresses->size());
  for (keykit::IndexedAddress& address : *addresses) {
    items.items.push_back(web::JsonObject{{
        {"index", static_cast<std::int64_t>(address.index)},
        {"pubKey", std::move(address.public_pem)},
        {"address", std::move(address.address)},
    }});
  }
  web::ReplyEnvelope reply;
  reply.Set("addresses", std::move(items));
  reply.SetErr("");
  web::Render(c, reply);
}

void HandleCreateCsr(web::Context& c) {
  ServeText<CreateCsrReq>(c, "CreateCsr", "csr", [](const CreateCsrReq& req) {
    return keykit::CreateCsr(req.pri_key.text(), req.template_pem);
  });
}

void HandleEncryptByPubKey(web::Context& c) {
  ServeText<EncryptByPubKeyReq>(c, "EncryptByPubKey", "cipherText", [](const EncryptByPubKeyReq& req) {
    return keykit::EncryptByPubKey(req.pub_key, req.data.text(), {req.cipher_format, req.data_encoding});
  });
}

void HandleDecryptByPriKey(web::Context& c) {
  DecryptByPriKeyReq req;
  if (!BindOrReply(c, "DecryptByPriKey", req)) return;
  auto data = keykit::DecryptByPriKey(req.pri_key.text(), req.cipher_text, {req.cipher_format, req.data_encoding});
  if (!data.has_value()) {
    ReplyFailure(c, "DecryptByPriKey", data.error());
    return;
  }
  web::ReplyEnvelope reply;
  // Moved, not copied: the plaintext leaves no copy in freed memory beyond the reply's.
  reply.SetText("data", std::move(data->value()));
  reply.SetErr("");
  web::Render(c, reply);
}

}  // namespace ctrl
