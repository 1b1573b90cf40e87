// Random entropy and mnemonic sentences (11 bits per English word, SM3 checksum bits).
#pragma once

#include <string>

#include "base/bytes.h"
#include "base/result.h"

namespace keykit::mnemonics {

// `bitSize` / 8 fresh bytes from the secure random source. "invalid entropy length" unless
// `bitSize` is 128, 160, 192, 224 or 256; the source's error if it fails.
[[nodiscard]] base::Result<base::Bytes> NewEntropy(int bitSize);

// The sentence of `entropy` (16, 20, 24, 28 or 32 bytes): words of the English list joined
// by single spaces, the last bits being the first bits of the entropy's SM3 digest.
// "invalid entropy length" for any other length.
[[nodiscard]] base::Result<std::string> NewMnemonic(base::ByteView entropy);

}  // namespace keykit::mnemonics
