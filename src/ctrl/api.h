// POST /generateApiSign: signed API credentials.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "web/binding.h"
#include "web/context.h"

namespace ctrl {

// The secret id and key to sign with; both optional. The key is wiped with the record.
struct GenerateApiSignReq {
  std::string secret_id;
  base::SecretText secret_key;

  static constexpr std::string_view kName = "GenerateApiSignReq";
  static constexpr auto kFields = std::to_array<web::Field<GenerateApiSignReq>>({
      {"SecretId", "secretId", "secretId", web::kOptional, &GenerateApiSignReq::secret_id},
      {"SecretKey", "secretKey", "secretKey", web::kOptional, &GenerateApiSignReq::secret_key},
  });
};

// Replies {"err":"","signData":{...}}; a binding failure gives "err" alone, a signing
// failure "err" and an empty "signData" text. Always status 200.
void HandleGenerateApiSign(web::Context& c);

}  // namespace ctrl
