/*
 * Copies the text byte by byte in one pass, turning each escape into a single byte. The result is
 * raw bytes, not checked as UTF-8, and "%00" yields a NUL inside the string.
 */
#include "encoding/percent.h"

#include "encoding/errors.h"
#include "encoding/hex.h"

namespace encoding {

base::Result<std::string> PercentDecode(std::string_view text, Plus plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus == Plus::kSpace) {
      out += ' ';
    } else if (c == '%') {
      // A missing digit counts as an invalid one, so "%" or "%4" at the end fails without reading
      // past the text.
      int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return base::Fail(errors::InvalidUrlEscape(text.substr(i)));
      out += static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace encoding
