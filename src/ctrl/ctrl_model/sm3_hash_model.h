// The request record of POST /sm3Hash.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/bytes.h"
#include "web/binding.h"

namespace ctrl::ctrl_model {

// The bytes to digest: Base64 text or an array of byte values in JSON, repeated decimal
// `Data` values in a form.
struct SM3HashReq {
  std::optional<base::Bytes> data;

  static constexpr std::string_view kName = "SM3HashReq";
  static constexpr auto kFields = std::to_array<web::Field<SM3HashReq>>({
      {"Data", "data", "", web::kRequired, &SM3HashReq::data},
  });
};

}  // namespace ctrl::ctrl_model
