// The batch routes: many signatures or verifications in one request. Each item is bound
// and answered exactly as its single route would answer it sent alone as a JSON body, so a
// bad item fails alone.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "web/binding.h"
#include "web/context.h"

namespace ctrl {

// The most items one batch request may hold.
inline constexpr std::size_t kMaxBatchItems = 1000;

// The request of POST /signBatch: objects with the fields of SignByPriKeyReq.
struct SignBatchReq {
  web::JsonItems items{kMaxBatchItems};

  static constexpr std::string_view kName = "SignBatchReq";
  static constexpr auto kFields = std::to_array<web::Field<SignBatchReq>>({
      {"Items", "items", "", web::kRequired, &SignBatchReq::items},
  });
};

// The request of POST /verifyBatch: objects with the fields of VerifyByPubKeyReq.
struct VerifyBatchReq {
  web::JsonItems items{kMaxBatchItems};

  static constexpr std::string_view kName = "VerifyBatchReq";
  static constexpr auto kFields = std::to_array<web::Field<VerifyBatchReq>>({
      {"Items", "items", "", web::kRequired, &VerifyBatchReq::items},
  });
};

// POST /signBatch: {"err":"","results":[<the /signByPriKey envelope of each item>, …]};
// "err" alone when "items" is missing, no array, or not 1 … kMaxBatchItems long.
void HandleSignBatch(web::Context& c);

// POST /verifyBatch: as /signBatch, with the /verifyByPubKey envelope of each item.
void HandleVerifyBatch(web::Context& c);

}  // namespace ctrl
