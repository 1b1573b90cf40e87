#include "ctrl/wallet_extras.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ctrl/ctrl_model/wallet_extras_model.h"
#include "ctrl/errors.h"
#include "ctrl/handler.h"
#include "keykit/account.h"
#include "keykit/certificate_request.h"
#include "keykit/encrypting.h"
#include "keykit/key_pair.h"
#include "web/envelope.h"
#include "web/work_pool.h"

namespace ctrl {

using ctrl_model::CreateCsrReq;
using ctrl_model::DecryptByPriKeyReq;
using ctrl_model::DeriveAccountKeyReq;
using ctrl_model::DeriveAddressesReq;
using ctrl_model::EncryptByPubKeyReq;

namespace {

// The indexes of /deriveAddresses that one item of the CPU pool derives. Each part is one
// call of keykit's range derivation, which reads the account key and pays one inversion
// shared by its indexes: 32 keep that to a few per cent of a part, and a part, the longest
// a single request waits for the pool beside a range, below half a millisecond.
constexpr std::int64_t kAddressesPerPart = 32;

// The parts of a range of `count` indexes (1 … keykit::kMaxKeyPairs).
std::size_t AddressParts(std::int64_t count) {
  return static_cast<std::size_t>((count + kAddressesPerPart - 1) / kAddressesPerPart);
}

}  // namespace

void HandleDeriveAccountKey(web::Context& c) {
  ServeText<DeriveAccountKeyReq>(
      c, "DeriveAccountKey", "accountKey",
      [](const DeriveAccountKeyReq& req) { return keykit::DeriveAccountKey(req.mnemonic.text()); });
}

void HandleDeriveAddresses(web::Context& c) {
  DeriveAddressesReq req;
  if (!BindOrReply(c, "DeriveAddresses", req)) return;
  const auto from = static_cast<std::uint32_t>(static_cast<std::uint64_t>(req.from));
  // A count that keykit refuses goes to it whole, as one part, for its failure text.
  const bool countable = req.count >= 1 && req.count <= keykit::kMaxKeyPairs;
  const std::size_t parts = countable ? AddressParts(req.count) : 1;
  // The parts are shared among the CPU pool's threads, each in its own place; the reply is
  // that of the first failing part in order, which holds the range's first failing index
  // (every part reads the same account key), as if the range had been derived at once.
  std::vector<std::vector<keykit::IndexedAddress>> derived(parts);
  std::vector<std::optional<base::Error>> failures(parts);
  web::RunItems(parts, [&](std::size_t part, std::size_t) {
    const std::int64_t offset = static_cast<std::int64_t>(part) * kAddressesPerPart;
    const std::int64_t count =
        countable ? std::min(kAddressesPerPart, req.count - offset) : req.count;
    auto addresses =
        keykit::DeriveAddresses(req.account_key, from + static_cast<std::uint32_t>(offset), count);
    if (!addresses.has_value()) {
      failures[part] = std::move(addresses).error();
      return;
    }
    derived[part] = std::move(*addresses);
  });
  for (const std::optional<base::Error>& failure : failures) {
    if (failure.has_value()) {
      ReplyFailure(c, "DeriveAddresses", *failure);
      return;
    }
  }
  web::JsonArray items;
  items.items.reserve(static_cast<std::size_t>(req.count));
  for (std::vector<keykit::IndexedAddress>& part : derived) {
    for (keykit::IndexedAddress& address : part) {
      items.items.push_back(web::JsonObject{{
          {"index", static_cast<std::int64_t>(address.index)},
          {"pubKey", std::move(address.public_pem)},
          {"address", std::move(address.address)},
      }});
    }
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
  ServeText<EncryptByPubKeyReq>(
      c, "EncryptByPubKey", "cipherText", [](const EncryptByPubKeyReq& req) {
        return keykit::EncryptByPubKey(req.pub_key, req.data.text(),
                                       {req.cipher_format, req.data_encoding});
      });
}

void HandleDecryptByPriKey(web::Context& c) {
  DecryptByPriKeyReq req;
  if (!BindOrReply(c, "DecryptByPriKey", req)) return;
  auto data = keykit::DecryptByPriKey(req.pri_key.text(), req.cipher_text,
                                      {req.cipher_format, req.data_encoding});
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
