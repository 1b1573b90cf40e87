// The numbers of the console lines and reply heads, which every request writes: the fields
// of time stamps written by hand, and other numbers in a compiled fmt format through a
// buffer on the stack, since fmt writes to a pointer far faster than through a string's
// back inserter (which resizes the string for every part of the format).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <type_traits>

#include <fmt/compile.h>

namespace web {

// Every year of the system clock has four digits: its range is some centuries around 1970.
static_assert(
    std::chrono::duration_cast<std::chrono::years>(std::chrono::system_clock::duration::max())
        .count() < 1970);

// Writes the `width` lowest decimal digits of `value` at `p`, zero-padded, and gives the end.
inline char* WriteDigits(char* p, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

// "2006/01/02" with `separator` between the fields: 10 characters.
inline char* WriteDate(char* p, int year, unsigned month, unsigned day, char separator) {
  p = WriteDigits(p, static_cast<unsigned>(year), 4);
  *p++ = separator;
  p = WriteDigits(p, month, 2);
  *p++ = separator;
  return WriteDigits(p, day, 2);
}

// "15:04:05": 8 characters.
inline char* WriteClock(char* p, unsigned hours, unsigned minutes, unsigned seconds) {
  p = WriteDigits(p, hours, 2);
  *p++ = ':';
  p = WriteDigits(p, minutes, 2);
  *p++ = ':';
  return WriteDigits(p, seconds, 2);
}

// Appends fmt::format(format, numbers...) to `out`; `format` is an FMT_COMPILE string.
template <typename Format, typename... Numbers>
void AppendNumbers(std::string& out, const Format& format, Numbers... numbers) {
  // The buffer holds the format's text and every number at its widest, padded to at most
  // 24 characters.
  static_assert((std::is_integral_v<Numbers> && ...), "only numbers have a bounded width");
  constexpr std::size_t kFormatBytes = fmt::basic_string_view<char>(Format()).size();
  char buffer[kFormatBytes + 24 * sizeof...(Numbers)];
  out.append(buffer, fmt::format_to(buffer, format, numbers...));
}

}  // namespace web
