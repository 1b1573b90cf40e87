#include "keykit/errors.h"

#include <string>

namespace keykit::errors {

base::Error RandomSourceFailed(std::string_view openssl_error) {
  std::string text = "random source failed";
  if (!openssl_error.empty()) text.append(": ").append(openssl_error);
  return base::Error(base::ErrorKind::kInternal, std::move(text));
}

}  // namespace keykit::errors
