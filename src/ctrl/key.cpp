#include "ctrl/key.h"

#include <optional>
#include <vector>

#include "ctrl/ctrl_model/key_model.h"
#include "ctrl/ctrl_model/sm3_hash_model.h"
#include "ctrl/errors.h"
#include "ctrl/handler.h"
#include "keykit/conversions.h"
#include "keykit/create_mnemonic.h"
#include "keykit/digest.h"
#include "keykit/key_pair.h"
#include "keykit/mnemonics/mnemonics.h"
#include "keykit/signing.h"
#include "web/envelope.h"
#include "web/work_pool.h"

namespace ctrl {

using ctrl_model::CreateMnemonicReq;
using ctrl_model::DeriveKeyPairReq;
using ctrl_model::DeriveKeyPairsReq;
using ctrl_model::PriKey2AddressReq;
using ctrl_model::PriKey2PubKeyReq;
using ctrl_model::PubKey2AddressReq;
using ctrl_model::SignByPriKeyReq;
using ctrl_model::ValidateMnemonicReq;
using ctrl_model::VerifyByPubKeyReq;

namespace {

// The bits of entropy a /createMnemonic request asks for, or the failure of the strength it
// carried. Without a strength the route needs nothing from its body, so a body that
// cannot be read is ignored then and the default strength is used.
base::Result<std::int64_t> RequestedStrength(web::Context& c) {
  CreateMnemonicReq req;
  web::Carried<CreateMnemonicReq> carried;
  base::Status bound = web::Bind(c, req, carried);
  if (!carried[0]) return keykit::kDefaultMnemonicBits;
  if (!bound.has_value()) return base::Fail(std::move(bound).error());
  return req.strength == 0 ? keykit::kDefaultMnemonicBits : req.strength;
}

}  // namespace

void HandleSm3Hash(web::Context& c) {
  ctrl_model::SM3HashReq req;
  if (!BindOrReply(c, "SM3Hash", req)) return;
  web::ReplyEnvelope reply;
  // Binding guarantees that data is present: the field is required.
  reply.SetText("digest", keykit::Sm3HexDigest(*req.data));
  reply.SetErr("");
  web::Render(c, reply);
}

void HandleCreateMnemonic(web::Context& c) {
  web::ReplyEnvelope reply;
  const base::Result<std::int64_t> bits = RequestedStrength(c);
  auto mnemonic = bits.has_value() ? keykit::CreateMnemonic(*bits)
                                   : base::Result<base::SecretText>(base::Fail(bits.error()));
  reply.SetText("mnemonic", "");
  if (!mnemonic.has_value()) {
    ReplyFailure(c, "CreateMnemonic", mnemonic.error(), std::move(reply));
    return;
  }
  // Moved, not copied: a copy would be one more sentence left in freed memory.
  reply.SetText("mnemonic", std::move(mnemonic->value()));
  reply.SetErr("");
  web::Render(c, reply);
}

void HandleDeriveKeyPair(web::Context& c) {
  DeriveKeyPairReq req;
  if (!BindOrReply(c, "DeriveKeyPair", req)) return;
  // The child index is the low 32 bits of index (two's complement): index mod 2^32.
  const auto index = static_cast<std::uint32_t>(static_cast<std::uint64_t>(req.index));
  auto pair = keykit::DeriveKeyPair(req.mnemonic.text(), index);
  if (!pair.has_value()) {
    ReplyFailure(c, "DeriveKeyPair", pair.error());
    return;
  }
  web::ReplyEnvelope reply;
  reply.SetText("priKey", std::string(pair->private_pem.text()));
  reply.SetText("pubKey", std::move(pair->public_pem));
  reply.SetErr("");
  web::Render(c, reply);
}

void HandleValidateMnemonic(web::Context& c) {
  ValidateMnemonicReq req;
  if (!BindOrReply(c, "ValidateMnemonic", req)) return;
  // A sentence that is no mnemonic is an answer, not a failure: nothing is printed.
  const base::Status checked = keykit::mnemonics::CheckMnemonic(req.mnemonic.text());
  web::ReplyEnvelope reply;
  reply.SetErr("");
  reply.Set("valid", checked.has_value());
  reply.SetText("problem", checked.has_value() ? "" : checked.error().text());
  web::Render(c, reply);
}

void HandleDeriveKeyPairs(web::Context& c) {
  DeriveKeyPairsReq req;
  if (!BindOrReply(c, "DeriveKeyPairs", req)) return;
  const auto from = static_cast<std::uint32_t>(static_cast<std::uint64_t>(req.from));
  auto range = keykit::KeyPairRange::Open(req.mnemonic.text(), from, req.count);
  auto fail = [&c](const base::Error& error) { ReplyFailure(c, "DeriveKeyPairs", error); };
  if (!range.has_value()) {
    fail(range.error());
    return;
  }
  // The pairs are shared among the CPU pool's threads, each in its own place; the reply is
  // that of the first failing index in order, as if they had been made one after another.
  web::JsonArray key_pairs;
  key_pairs.items.resize(range->size());
  std::vector<std::optional<base::Error>> failures(range->size());
  web::RunItems(range->size(), [&](std::size_t i, std::size_t) {
    base::Result<keykit::IndexedKeyPair> pair = range->Pair(i);
    if (!pair.has_value()) {
      failures[i] = std::move(pair).error();
      return;
    }
    key_pairs.items[i] = web::JsonObject{{
        {"index", static_cast<std::int64_t>(pair->index)},
        {"priKey", std::string(pair->texts.private_pem.text())},
        {"pubKey", std::move(pair->texts.public_pem)},
        {"address", std::move(pair->address)},
    }};
  });
  for (const std::optional<base::Error>& failure : failures) {
    if (failure.has_value()) {
      fail(*failure);
      return;
    }
  }
  web::ReplyEnvelope reply;
  reply.Set("keyPairs", std::move(key_pairs));
  reply.SetErr("");
  web::Render(c, reply);
}

void HandlePriKey2PubKey(web::Context& c) {
  ServeText<PriKey2PubKeyReq>(c, "PriKey2PubKey", "pub", [](const PriKey2PubKeyReq& req) {
    return keykit::PriKey2PubKey(req.pri.text());
  });
}

void HandlePubKey2Address(web::Context& c) {
  ServeText<PubKey2AddressReq>(c, "PubKey2Address", "address", [](const PubKey2AddressReq& req) {
    return keykit::PubKey2Address(req.pub_key);
  });
}

void HandlePriKey2Address(web::Context& c) {
  ServeText<PriKey2AddressReq>(c, "PriKey2Address", "address", [](const PriKey2AddressReq& req) {
    return keykit::PriKey2Address(req.pri_key.text());
  });
}

base::Result<std::string> SignRecord(const SignByPriKeyReq& req) {
  return keykit::SignByPriKey(req.pri_key.text(), req.data, req.Options());
}

base::Result<bool> VerifyRecord(const VerifyByPubKeyReq& req) {
  return keykit::VerifyByPubKey(req.pub_key, req.signed_data, req.data, req.Options());
}

void HandleSignByPriKey(web::Context& c) {
  ServeText<SignByPriKeyReq>(c, "SignByPriKey", "signedData", SignRecord);
}

void HandleVerifyByPubKey(web::Context& c) {
  VerifyByPubKeyReq req;
  if (!BindOrReply(c, "VerifyByPubKey", req)) return;
  auto valid = VerifyRecord(req);
  if (!valid.has_value()) {
    ReplyFailure(c, "VerifyByPubKey", valid.error());
    return;
  }
  web::ReplyEnvelope reply;
  reply.Set("isValid", *valid);
  reply.SetErr("");
  web::Render(c, reply);
}

}  // namespace ctrl
