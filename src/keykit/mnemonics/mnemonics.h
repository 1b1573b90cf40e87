// Random entropy and mnemonic sentences (11 bits per English word, SM3 checksum bits).
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace keykit::mnemonics {

// `bit_size` / 8 fresh bytes from the secure random source. "invalid entropy length" unless
// `bit_size` is 128, 160, 192, 224 or 256; the source's error if it fails.
[[nodiscard]] base::Result<base::SecretBytes> NewEntropy(int bit_size);

// The sentence of `entropy` (16, 20, 24, 28 or 32 bytes): words of the English list joined
// by single spaces, the last bits being the first bits of the entropy's SM3 digest.
// "invalid entropy length" for any other length.
[[nodiscard]] base::Result<base::SecretText> NewMnemonic(base::ByteView entropy);

// Success when `sentence` is one NewMnemonic could have made. Otherwise the first problem
// found, in this order, each of kind kInvalidInput with a text meant for the sentence's
// owner: separators other than single spaces between words; a word count other than 12,
// 15, 18, 21 or 24; the first word not in the English list (by 1-based position); checksum
// bits that do not match. A sentence refused for its separators or its count costs one
// read of the text and no copy of any part of it.
[[nodiscard]] base::Status CheckMnemonic(std::string_view sentence);

}  // namespace keykit::mnemonics
