#include "encoding/hex.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace encoding {
namespace {

constexpr std::string_view kDigits = "0123456789abcdef";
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

// Names the offending byte as a code point: U+0067 'g', or U+0007 when unprintable.
// Bytes 0x80..0xFF name the Latin-1 code point of the same value.
base::Error InvalidByte(std::uint8_t byte) {
  std::string text = fmt::format("encoding/hex: invalid byte: U+{:04X}", byte);
  bool printable = (byte >= 0x20 && byte < 0x7f) || byte >= 0xa1;
  if (byte == 0xad) printable = false;  // soft hyphen is a format character
  if (printable) {
    text += " '";
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {  // UTF-8 of U+0080..U+00FF
      text += static_cast<char>(0xc0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3f));
    }
    text += "'";
  }
  return base::Error(std::move(text));
}

}  // namespace

int HexDigitValue(char c) {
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
  std::size_t i = 1;
  for (; i < text.size(); i += 2) {
    auto high = static_cast<std::uint8_t>(text[i - 1]);
    auto low = static_cast<std::uint8_t>(text[i]);
    if (kDigitValue[high] == kInvalid) return base::Fail(InvalidByte(high));
    if (kDigitValue[low] == kInvalid) return base::Fail(InvalidByte(low));
    bytes.push_back(static_cast<std::uint8_t>(kDigitValue[high] << 4 | kDigitValue[low]));
  }
  if (text.size() % 2 == 1) {
    auto last = static_cast<std::uint8_t>(text.back());
    if (kDigitValue[last] == kInvalid) return base::Fail(InvalidByte(last));
    return base::Fail("encoding/hex: odd length hex string");
  }
  return bytes;
}

}  // namespace encoding
