// The request record of POST /generateApiSign.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/secret.h"
#include "web/binding.h"

namespace ctrl::ctrl_model {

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

}  // namespace ctrl::ctrl_model
