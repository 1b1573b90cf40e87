// keykit: fresh mnemonic sentences for the wallet routes.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "base/secret.h"

namespace keykit {

// Bits of entropy of a sentence unless the caller asks for another strength.
inline constexpr std::int64_t kDefaultMnemonicBits = 128;

// English words from `bits` of new entropy: 128, 160, 192, 224 or 256 bits give 12, 15, 18,
// 21 or 24 words. "strength must be 128, 160, 192, 224 or 256, got <bits>" for another
// size; the entropy or sentence step's error on failure.
[[nodiscard]] base::Result<base::SecretText> CreateMnemonic(
    std::int64_t bits = kDefaultMnemonicBits);

}  // namespace keykit
