#include "ctrl/batch.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ctrl/ctrl_model/batch_model.h"
#include "ctrl/errors.h"
#include "ctrl/handler.h"
#include "ctrl/key.h"
#include "keykit/signing.h"
#include "web/envelope.h"
#include "web/work_pool.h"

namespace ctrl {

using ctrl_model::kMaxBatchItems;
using ctrl_model::SignBatchReq;
using ctrl_model::SignByPriKeyReq;
using ctrl_model::VerifyBatchReq;
using ctrl_model::VerifyByPubKeyReq;

namespace {

// {"err":"<text>"}: a failed item, as its single route replies.
web::JsonObject ItemFailure(const base::Error& error) { return {{{"err", error.text()}}}; }

// Binds the batch, then each item into an `Item` record that `answer` turns into the
// item's envelope; failing items print nothing. The items are shared among the CPU pool's
// threads (web::RunItems), each answer in its own place, so the results keep the items'
// order. `answer(item, lane)` may keep state per lane: no two items of a lane run at once.
template <class Batch, class Item, class Answer>
void ServeBatch(web::Context& c, std::string_view handler, Answer answer) {
  Batch req;
  if (!BindOrReply(c, handler, req)) return;
  const web::JsonItems& items = req.items;
  if (items.count < 1 || items.count > kMaxBatchItems) {
    ReplyFailure(c, handler, errors::BatchSize(items.count, kMaxBatchItems));
    return;
  }
  web::JsonArray results;
  results.items.resize(items.texts.size());
  web::RunItems(items.texts.size(), [&](std::size_t index, std::size_t lane) {
    Item item;
    const base::Status bound = web::BindJson(items.texts[index], item);
    results.items[index] = bound.has_value() ? answer(item, lane) : ItemFailure(bound.error());
  });
  web::ReplyEnvelope reply;
  reply.SetErr("");
  reply.Set("results", std::move(results));
  web::Render(c, reply);
}

web::JsonObject SignItem(const SignByPriKeyReq& item, keykit::SigningKeys& keys) {
  base::Result<std::string> signed_data =
      keykit::SignByPriKey(item.pri_key.text(), item.data, item.Options(), keys);
  if (!signed_data.has_value()) return ItemFailure(signed_data.error());
  return {{{"err", std::string()}, {"signedData", std::move(*signed_data)}}};
}

web::JsonObject VerifyItem(const VerifyByPubKeyReq& item, keykit::VerifyingKeys& keys) {
  const base::Result<bool> valid =
      keykit::VerifyByPubKey(item.pub_key, item.signed_data, item.data, item.Options(), keys);
  if (!valid.has_value()) return ItemFailure(valid.error());
  return {{{"err", std::string()}, {"isValid", *valid}}};
}

}  // namespace

void HandleSignBatch(web::Context& c) {
  // Batches sign many texts with a few keys: each key is read once per lane.
  std::vector<keykit::SigningKeys> keys(web::ItemLanes());
  ServeBatch<SignBatchReq, SignByPriKeyReq>(c, "SignBatch",
                                            [&keys](const SignByPriKeyReq& item, std::size_t lane) {
                                              return SignItem(item, keys[lane]);
                                            });
}

void HandleVerifyBatch(web::Context& c) {
  // As with signing: each public key is read and checked once per lane.
  std::vector<keykit::VerifyingKeys> keys(web::ItemLanes());
  ServeBatch<VerifyBatchReq, VerifyByPubKeyReq>(
      c, "VerifyBatch", [&keys](const VerifyByPubKeyReq& item, std::size_t lane) {
        return VerifyItem(item, keys[lane]);
      });
}

}  // namespace ctrl
