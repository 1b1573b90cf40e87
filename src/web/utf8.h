// UTF-8 decoding with the replacement rules that JSON strings follow both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace web::utf8 {

inline constexpr std::uint32_t kReplacement = 0xFFFD;

struct Rune {
  std::uint32_t code;  // kReplacement for an invalid byte
  std::size_t size;    // bytes consumed: 1 for an invalid byte
};

// Decodes the rune at `s[i]` (i < s.size()). Overlong forms, surrogates, code points
// above U+10FFFF and truncated sequences are invalid and consume one byte.
inline Rune DecodeRune(std::string_view s, std::size_t i) {
  auto at = [&](std::size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0x100u;
  };
  auto cont = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  unsigned b0 = at(0);
  if (b0 < 0x80) return {b0, 1};
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(at(1), 0x80, 0xBF)) return {(b0 & 0x1F) << 6 | (at(1) & 0x3F), 2};
    return {kReplacement, 1};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
    if (cont(at(1), lo, hi) && cont(at(2), 0x80, 0xBF)) {
      return {(b0 & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F), 3};
    }
    return {kReplacement, 1};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (cont(at(1), lo, hi) && cont(at(2), 0x80, 0xBF) && cont(at(3), 0x80, 0xBF)) {
      return {(b0 & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 | (at(3) & 0x3F), 4};
    }
  }
  return {kReplacement, 1};
}

// Appends the UTF-8 form of a valid code point.
inline void AppendRune(std::string& out, std::uint32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace web::utf8
