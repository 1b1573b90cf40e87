#include "web/duration_text.h"

#include <cstdint>

namespace web {
namespace {

// Writes the `precision` lowest decimal digits of `value` as a fraction ending at `end`,
// dropping trailing zeros (and the point when nothing is left); gives the new start and
// leaves the integer part in `value`.
char* WriteFraction(char* end, std::uint64_t& value, int precision) {
  char* w = end;
  bool printed = false;
  for (int i = 0; i < precision; ++i) {
    int digit = static_cast<int>(value % 10);
    printed = printed || digit != 0;
    if (printed) *--w = static_cast<char>('0' + digit);
    value /= 10;
  }
  if (printed) *--w = '.';
  return w;
}

char* WriteInteger(char* end, std::uint64_t value) {
  char* w = end;
  do {
    *--w = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  return w;
}

}  // namespace

std::string DurationText(std::chrono::nanoseconds duration) {
  DurationTextBuffer buffer;
  return std::string(WriteDurationText(duration, buffer));
}

std::string_view WriteDurationText(std::chrono::nanoseconds duration, DurationTextBuffer& buffer) {
  std::uint64_t value = duration.count() > 0 ? static_cast<std::uint64_t>(duration.count()) : 0;
  if (value == 0) return "0s";
  char* end = buffer.data() + buffer.size();
  char* w = end;
  if (value < 1'000'000'000) {
    // The unit, and the digits of the value below it.
    struct Scale {
      int precision;
      std::string_view unit;
    };
    const Scale scale = value < 1'000       ? Scale{0, "ns"}
                        : value < 1'000'000 ? Scale{3, "\u00b5s"}  // µ, two bytes in UTF-8
                                            : Scale{6, "ms"};
    w -= scale.unit.size();
    scale.unit.copy(w, scale.unit.size());
    w = WriteFraction(w, value, scale.precision);
    w = WriteInteger(w, value);
    return std::string_view(w, end);
  }
  *--w = 's';
  w = WriteFraction(w, value, 9);
  w = WriteInteger(w, value % 60);
  value /= 60;
  if (value > 0) {
    *--w = 'm';
    w = WriteInteger(w, value % 60);
    value /= 60;
    if (value > 0) {
      *--w = 'h';
      w = WriteInteger(w, value);
    }
  }
  return std::string_view(w, end);
}

}  // namespace web
