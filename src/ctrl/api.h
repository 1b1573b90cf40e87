// POST /generateApiSign: signed API credentials.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "web/binding.h"
#include "web/context.h"

namespace ctrl {

// The secret id and key to sign with; both optional.
struct GenerateApiSignReq {
  std::string SecretId;
  std::string SecretKey;

  static constexpr std::string_view kName = "GenerateApiSignReq";
  static constexpr auto kFields = std::to_array<web::Field<GenerateApiSignReq>>({
      {"SecretId", "secretId", "secretId", web::kOptional, &GenerateApiSignReq::SecretId},
      {"SecretKey", "secretKey", "secretKey", web::kOptional, &GenerateApiSignReq::SecretKey},
  });
};

// Replies {"err":"","signData":{...}}; a binding failure gives "err" alone, a signing
// failure "err" and an empty "signData" text. Always status 200.
void GenerateApiSign(web::Context& c);

}  // namespace ctrl
