// The batch routes: many signatures or verifications in one request. Each item is bound
// and answered exactly as its single route would answer it sent alone as a JSON body, so a
// bad item fails alone.
#pragma once

#include "web/context.h"

namespace ctrl {

// POST /signBatch: {"err":"","results":[<the /signByPriKey envelope of each item>, …]};
// "err" alone when "items" is missing, no array, or not 1 … ctrl_model::kMaxBatchItems long.
void HandleSignBatch(web::Context& c);

// POST /verifyBatch: as /signBatch, with the /verifyByPubKey envelope of each item.
void HandleVerifyBatch(web::Context& c);

}  // namespace ctrl
