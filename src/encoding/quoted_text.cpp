#include "encoding/quoted_text.h"

#include <cstdint>

namespace encoding {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

struct Decoded {
  char32_t rune;
  std::size_t length;  // 0: invalid byte
};

// The sequence a lead byte of two or more bytes opens: its length (0: not such a lead
// byte), the bits of the value the lead carries, and the least value the sequence may
// encode (below it, an overlong form).
struct Sequence {
  std::size_t length;
  std::uint8_t lead_bits;
  char32_t minimum;
};
constexpr Sequence SequenceOf(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x1F, 0x80};
  if (lead >= 0xE0 && lead <= 0xEF) return {3, 0x0F, 0x800};
  if (lead >= 0xF0 && lead <= 0xF4) return {4, 0x07, 0x10000};
  return {0, 0, 0};
}

// Decodes one UTF-8 sequence, refusing overlong forms, surrogates and values past U+10FFFF.
Decoded DecodeRune(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  const Sequence sequence = SequenceOf(lead);
  if (sequence.length == 0 || text.size() < sequence.length) return {0, 0};
  char32_t rune = lead & sequence.lead_bits;
  for (std::size_t i = 1; i < sequence.length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  if (rune < sequence.minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) {
    return {0, 0};
  }
  return {rune, sequence.length};
}

// Characters that print as themselves: everything except controls, separators other than
// the ASCII space, invisible format characters, private use and non-characters.
bool IsPrintable(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r <= 0xA0 || r == 0xAD) return false;                   // C1 controls, NBSP, soft hyphen
  if (r == 0x061C || r == 0x180E || r == 0x1680) return false;
  if ((r >= 0x0600 && r <= 0x0605) || r == 0x06DD || r == 0x070F) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;               // spaces, zero-width, marks
  if (r >= 0x2028 && r <= 0x202F) return false;               // line/paragraph separators
  if (r >= 0x205F && r <= 0x206F) return false;
  if (r == 0x3000 || r == 0xFEFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;               // private use
  if (r >= 0xFDD0 && r <= 0xFDEF) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  // The mask ignores the plane and the lowest bit, so one test covers the last two code points of
  // every plane, such as U+1FFFE and U+1FFFF.
  if ((r & 0xFFFE) == 0xFFFE) return false;                   // U+xxFFFE, U+xxFFFF
  if (r >= 0xE0000 && r <= 0xE007F) return false;             // tags
  if (r >= 0xF0000) return false;                             // private use planes
  return true;
}

void AppendHex(std::string& out, char32_t value, int digits) {
  // Starts at the highest nibble and keeps leading zeros: value 0xb with two digits gives "0b".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

void AppendEscaped(std::string& out, char32_t r) {
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < 0x80) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

}  // namespace

std::string QuotedText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    Decoded d = DecodeRune(text);
    // Only one byte is consumed, so decoding resumes at the very next byte and a valid character
    // after a broken lead is kept. The continue matters because d.length is 0 here and would not
    // advance the text.
    if (d.length == 0) {
      out += "\\x";
      AppendHex(out, static_cast<std::uint8_t>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    // Tested before IsPrintable, which accepts both characters and would let them through
    // unescaped.
    if (d.rune == '"' || d.rune == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(d.rune));
    } else if (IsPrintable(d.rune)) {
      out.append(text.substr(0, d.length));
    } else {
      AppendEscaped(out, d.rune);
    }
    text.remove_prefix(d.length);
  }
  out.push_back('"');
  return out;
}

std::string QuotedPrefix(std::string_view value, std::size_t limit) {
  base::ShownPrefix shown = base::Shown(value, limit);
  return QuotedText(shown.text).append(shown.more);
}

}  // namespace encoding
