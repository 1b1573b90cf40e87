// How much of a caller's value a failure text shows: enough to find it in the request, and
// never so much that a reply or a console line grows with what a caller sends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// A word, an option, a number: a longer one is some other text pasted in.
inline constexpr std::size_t kShownValueBytes = 32;
// A path or a URL: PATH_MAX, so that every path the system can open is shown whole.
inline constexpr std::size_t kShownPathBytes = 4096;

struct ShownPrefix {
  std::string_view text;  // the value, or its first `limit` bytes cut back to a whole character
  std::string_view more;  // "..." when the value was cut, else empty
};

[[nodiscard]] inline ShownPrefix Shown(std::string_view value,
                                       std::size_t limit = kShownValueBytes) {
  if (value.size() <= limit) return {value, {}};
  std::size_t cut = limit;
  // Back to the first byte of a UTF-8 sequence, so that the cut splits no character.
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return {value.substr(0, cut), "..."};
}

// The shown prefix as plain text, for texts that print the value unquoted.
[[nodiscard]] inline std::string ShownText(std::string_view value,
                                           std::size_t limit = kShownValueBytes) {
  ShownPrefix shown = Shown(value, limit);
  std::string out(shown.text);
  out.append(shown.more);
  return out;
}

}  // namespace base
