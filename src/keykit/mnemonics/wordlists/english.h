// The English word list of the mnemonic sentences: 2048 words, "abandon" to "zoo".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace keykit::mnemonics::wordlists {

inline constexpr std::size_t kEnglishBytes = 13116;
inline constexpr std::size_t kEnglishWords = 2048;
// CRC-32 (zlib's polynomial) of the stored text, as lower-case hex without leading zeros.
inline constexpr std::string_view kEnglishChecksum = "c1dbd296";

// Splits the stored list and checks its CRC-32; "english checksum invalid" when the text
// was altered, in which case the service must not start.
[[nodiscard]] base::Status InitEnglish();

// The words, in list order. Built on first use; read-only afterwards.
const std::vector<std::string_view>& English();

// The stored 13,116-byte text, each word followed by LF.
std::string_view EnglishText();

// The CRC-32 of `text` formatted with "%x".
std::string Checksum(std::string_view text);

// Success when `text` has the stored list's checksum; else "english checksum invalid".
[[nodiscard]] base::Status CheckEnglish(std::string_view text);

}  // namespace keykit::mnemonics::wordlists
