#include "encoding/base64.h"

#include <array>
#include <cstdint>

#include "encoding/errors.h"

namespace encoding {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xff;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// Decodes one quantum of up to four symbols starting at `pos`, appending its bytes.
// Returns false with `error_at` set when the text is bad there; `pos` moves past what
// was read. `done` is set when padding ended the text.
bool DecodeQuantum(std::string_view text, std::size_t& pos, base::Bytes& out, std::size_t& error_at,
                   bool& done) {
  std::array<std::uint8_t, 4> symbols{};
  std::size_t count = 0;  // symbols read into this quantum
  while (count < 4) {
    if (pos == text.size()) {
      if (count == 0) {
        done = true;
        return true;
      }
      error_at = pos - count;  // padding is required: a short quantum is bad at its start
      return false;
    }
    char c = text[pos++];
    std::uint8_t value = kDecode[static_cast<std::uint8_t>(c)];
    if (value != kNotInAlphabet) {
      symbols[count++] = value;
      continue;
    }
    if (IsLineBreak(c)) continue;
    if (c != '=' || count < 2) {
      error_at = pos - 1;
      return false;
    }
    if (count == 2) {  // "==" expected; the first "=" is consumed
      while (pos < text.size() && IsLineBreak(text[pos])) ++pos;
      if (pos == text.size()) {
        error_at = text.size();
        return false;
      }
      if (text[pos] != '=') {
        error_at = pos - 1;
        return false;
      }
      ++pos;
    }
    while (pos < text.size() && IsLineBreak(text[pos])) ++pos;
    if (pos < text.size()) {
      error_at = pos;  // text after the padding
      return false;
    }
    done = true;
    break;
  }
  std::uint32_t value = std::uint32_t{symbols[0]} << 18 | std::uint32_t{symbols[1]} << 12 |
                        std::uint32_t{symbols[2]} << 6 | symbols[3];
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  if (count >= 3) out.push_back(static_cast<std::uint8_t>(value >> 8));
  if (count == 4) out.push_back(static_cast<std::uint8_t>(value));
  return true;
}

}  // namespace

std::string Base64Encode(base::ByteView bytes) {
  std::string text;
  AppendBase64(text, bytes);
  return text;
}

void AppendBase64(std::string& out, base::ByteView bytes) {
  out.reserve(out.size() + Base64Size(bytes.size()));
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v =
        std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
}

base::Result<base::Bytes> Base64Decode(std::string_view text) {
  base::Bytes out;
  BASE_RETURN_IF_ERROR(AppendBase64Decoded(out, text));
  return out;
}

base::Status AppendBase64Decoded(base::Bytes& out, std::string_view text) {
  out.reserve(out.size() + text.size() / 4 * 3);
  std::size_t pos = 0;
  bool done = false;
  while (!done && pos < text.size()) {
    // Four symbols in a row, the bulk of any text, need none of the checks for line
    // breaks and padding below.
    while (pos + 4 <= text.size()) {
      const std::uint32_t a = kDecode[static_cast<std::uint8_t>(text[pos])];
      const std::uint32_t b = kDecode[static_cast<std::uint8_t>(text[pos + 1])];
      const std::uint32_t c = kDecode[static_cast<std::uint8_t>(text[pos + 2])];
      const std::uint32_t d = kDecode[static_cast<std::uint8_t>(text[pos + 3])];
      if (((a | b | c | d) & 0xC0) != 0) break;  // not four symbols: the careful path
      const std::uint32_t value = a << 18 | b << 12 | c << 6 | d;
      out.push_back(static_cast<std::uint8_t>(value >> 16));
      out.push_back(static_cast<std::uint8_t>(value >> 8));
      out.push_back(static_cast<std::uint8_t>(value));
      pos += 4;
    }
    if (pos == text.size()) break;
    std::size_t error_at = 0;
    if (!DecodeQuantum(text, pos, out, error_at, done))
      return base::Fail(errors::Base64IllegalAt(error_at));
  }
  return {};
}

}  // namespace encoding
