/*
 * Builds the failure values of key derivation, pairing each text with an error kind.
 */
#include "keykit/hdkey/errors.h"

#include <fmt/format.h>

namespace keykit::hdkey::errors {

using base::ErrorKind;

base::Error ParentKeyPruned() {
  return base::Error(ErrorKind::kInvalidInput, "parent key is pruned");
}

// The index is printed whole, hardened bit included: 2^31 + 1 appears as 2147483649.
base::Error HardenedChildOfPublicKey(std::uint32_t index) {
  return base::Error(ErrorKind::kUnsupported,
                     fmt::format("only private key can derive keys for hardened child {}", index));
}

base::Error EmptyIndexPath() { return base::Error(ErrorKind::kEmptyInput, "empty index path"); }

base::Error InvalidInteger() { return base::Error(ErrorKind::kInvalidInput, "invalid integer"); }

}  // namespace keykit::hdkey::errors
