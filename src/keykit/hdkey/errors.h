// Every failure text of the HD key records, with its kind.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace keykit::hdkey::errors {

base::Error ParentKeyPruned();                             // "parent key is pruned"
base::Error HardenedChildOfPublicKey(std::uint32_t index);  // names the index in decimal
base::Error EmptyIndexPath();                              // "empty index path"
base::Error InvalidInteger();                              // "invalid integer"

}  // namespace keykit::hdkey::errors
