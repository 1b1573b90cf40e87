// Every failure text of keykit's own operations, with its kind. The operations otherwise
// pass on the texts of the libraries below them.
#pragma once

#include <string_view>

#include "base/result.h"

namespace keykit::errors {

// "random source failed", then ": " and OpenSSL's text of the failure when it gave one.
base::Error RandomSourceFailed(std::string_view openssl_error);

}  // namespace keykit::errors
