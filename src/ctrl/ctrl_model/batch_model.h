// Request records of POST /signBatch and POST /verifyBatch: the items, each bound later
// into the record of its single route.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "web/binding.h"

namespace ctrl::ctrl_model {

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

}  // namespace ctrl::ctrl_model
