#include "ctrl/batch.h"

#include <algorithm>
#include <cstddef>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>

#include "ctrl/errors.h"
#include "ctrl/handler.h"
#include "ctrl/key.h"
#include "keykit/signing.h"
#include "web/envelope.h"

namespace ctrl {
namespace {

// {"err":"<text>"}: a failed item, as its single route replies.
web::JsonObject ItemFailure(const base::Error& error) { return {{{"err", error.text()}}}; }

// A batch's items are milliseconds of CPU work: at most one batch per core computes at a
// time, so that the blocking pool's 64 threads do not each hold a batch's working set on
// the cores in turn.
class CoreSlot {
 public:
  CoreSlot() { Slots().acquire(); }
  ~CoreSlot() { Slots().release(); }
  CoreSlot(const CoreSlot&) = delete;
  CoreSlot& operator=(const CoreSlot&) = delete;

 private:
  static std::counting_semaphore<>& Slots() {
    static std::counting_semaphore<> slots(std::max<std::ptrdiff_t>(1, std::thread::hardware_concurrency()));
    return slots;
  }
};

// Binds the batch, then each item into an `Item` record that `answer` turns into the
// item's envelope; failing items print nothing.
template <class Batch, class Item, class Answer>
void ServeBatch(web::Context& c, std::string_view handler, Answer answer) {
  Batch req;
  if (!BindOrReply(c, handler, req)) return;
  const web::JsonItems& items = req.items;
  if (items.count < 1 || items.count > kMaxBatchItems) {
    const base::Error error = errors::BatchSize(items.count, kMaxBatchItems);
    c.console().Print(errors::FailureLine(handler, error));
    ReplyErr(c, error.text());
    return;
  }
  web::JsonArray results;
  results.items.reserve(items.texts.size());
  {
    const CoreSlot slot;
    for (std::string_view text : items.texts) {
      Item item;
      const base::Status bound = web::BindJson(text, item);
      results.items.push_back(bound.has_value() ? answer(item) : ItemFailure(bound.error()));
    }
  }
  web::ReplyEnvelope reply;
  reply.SetErr("");
  reply.Set("results", std::move(results));
  web::Render(c, reply);
}

web::JsonObject SignItem(const SignByPriKeyReq& item, keykit::SigningKeys& keys) {
  base::Result<std::string> signed_data = keykit::SignByPriKey(item.pri_key.text(), item.data, item.Options(), keys);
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
  // Batches sign many texts with a few keys: each key is read once.
  keykit::SigningKeys keys;
  ServeBatch<SignBatchReq, SignByPriKeyReq>(
      c, "SignBatch", [&keys](const SignByPriKeyReq& item) { return SignItem(item, keys); });
}

void HandleVerifyBatch(web::Context& c) {
  // As with signing: each public key is read and checked once.
  keykit::VerifyingKeys keys;
  ServeBatch<VerifyBatchReq, VerifyByPubKeyReq>(
      c, "VerifyBatch", [&keys](const VerifyByPubKeyReq& item) { return VerifyItem(item, keys); });
}

}  // namespace ctrl
