/*
 * Walks the bytes from one lead byte to the next. The lead byte fixes the sequence length and the
 * range allowed for the second byte, and the first violation ends the walk. Empty input is valid.
 */
#include "encoding/utf8_check.h"

namespace encoding {

bool IsValidUtf8(base::ByteView bytes) {
  const std::size_t size = bytes.size();
  // The bounds test comes first, so a sequence cut off at the end fails instead of being read
  // past.
  auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    return k < size && bytes[k] >= lo && bytes[k] <= hi;
  };
  for (std::size_t i = 0; i < size;) {
    const unsigned b0 = bytes[i];
    if (b0 < 0x80) {
      i += 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      if (!in(i + 1, 0x80, 0xBF)) return false;
      i += 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      // E0 A0 80 is U+0800, the lowest code point that needs three bytes; ED A0 would begin a
      // surrogate.
      const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
      const unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
      if (!in(i + 1, lo, hi) || !in(i + 2, 0x80, 0xBF)) return false;
      i += 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
      const unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
      if (!in(i + 1, lo, hi) || !in(i + 2, 0x80, 0xBF) || !in(i + 3, 0x80, 0xBF)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace encoding
