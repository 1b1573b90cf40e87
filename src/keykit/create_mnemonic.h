// keykit: fresh mnemonic sentences for the wallet routes.
#pragma once

#include "base/result.h"
#include "base/secret.h"

namespace keykit {

// Twelve English words from 128 bits of new entropy; the entropy or sentence step's error
// on failure.
[[nodiscard]] base::Result<base::SecretText> CreateMnemonic();

}  // namespace keykit
