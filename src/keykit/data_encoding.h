// How a request's `data` gives its bytes, as the signing and encryption routes name it.
#pragma once

#include <string_view>

#include "base/result.h"
#include "keykit/errors.h"

namespace keykit {

enum class DataEncoding { kText, kBase64, kHex };

// "text" (or nothing), "base64" or "hex"; any other name fails with UnknownDataEncoding.
[[nodiscard]] inline base::Result<DataEncoding> ParseDataEncoding(std::string_view name) {
  if (name.empty() || name == "text") return DataEncoding::kText;
  if (name == "base64") return DataEncoding::kBase64;
  if (name == "hex") return DataEncoding::kHex;
  return base::Fail(errors::UnknownDataEncoding(name));
}

}  // namespace keykit
