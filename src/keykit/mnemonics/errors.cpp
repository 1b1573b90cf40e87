#include "keykit/mnemonics/errors.h"

#include <utility>

namespace keykit::mnemonics::errors {

base::Error InvalidEntropyLength() {
  return base::Error(base::ErrorKind::kInvalidInput, "invalid entropy length");
}

base::Error EnglishChecksumInvalid() {
  return base::Error(base::ErrorKind::kInternal, "english checksum invalid");
}

base::Error RandomSourceFailed(std::string openssl_error) {
  return base::Error(base::ErrorKind::kInternal, std::move(openssl_error));
}

}  // namespace keykit::mnemonics::errors
