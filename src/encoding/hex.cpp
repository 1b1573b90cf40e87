/*
 * Converts between bytes and hex text with two lookup tables. Writing indexes kDigits by nibble;
 * reading indexes kDigitValue, a 256-entry table built at compile time, by the raw character.
 * HexDigitValue and HexDecode share the second table, so both accept the same characters.
 */
#include "encoding/hex.h"

#include <array>
#include <cstdint>

#include "encoding/errors.h"

namespace encoding {
namespace {

constexpr std::string_view kDigits = "0123456789abcdef";
// Lies outside the digit values 0..15, so it cannot be mistaken for one.
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> MakeDigitTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  return table;
}
constexpr auto kDigitValue = MakeDigitTable();

}  // namespace

int HexDigitValue(char c) {
  // The cast keeps the index in 0..255 where char is signed; a byte such as 0xE9 would otherwise
  // index below the table.
  std::uint8_t value = kDigitValue[static_cast<std::uint8_t>(c)];
  return value == kInvalid ? -1 : value;
}

std::string HexEncode(base::ByteView bytes) {
  std::string text(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 0x0f];
  }
  return text;
}

base::Result<base::Bytes> HexDecode(std::string_view text) {
  base::Bytes bytes;
  bytes.reserve(text.size() / 2);
  // i is the second character of a pair, so empty or one-character text skips the loop without an
  // unsigned subtraction.
  std::size_t i = 1;
  for (; i < text.size(); i += 2) {
    auto high = static_cast<std::uint8_t>(text[i - 1]);
    auto low = static_cast<std::uint8_t>(text[i]);
    if (kDigitValue[high] == kInvalid) return base::Fail(errors::HexInvalidByte(high));
    if (kDigitValue[low] == kInvalid) return base::Fail(errors::HexInvalidByte(low));
    bytes.push_back(static_cast<std::uint8_t>(kDigitValue[high] << 4 | kDigitValue[low]));
  }
  // The unpaired last character is checked before the length is blamed: "12g" reports 'g', "123"
  // reports odd length.
  if (text.size() % 2 == 1) {
    auto last = static_cast<std::uint8_t>(text.back());
    if (kDigitValue[last] == kInvalid) return base::Fail(errors::HexInvalidByte(last));
    return base::Fail(errors::HexOddLength());
  }
  return bytes;
}

}  // namespace encoding
