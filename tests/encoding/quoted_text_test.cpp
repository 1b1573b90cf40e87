#include "encoding/quoted_text.h"

#include <gtest/gtest.h>

namespace encoding {
namespace {

TEST(QuotedTextTest, EscapesLikeTheLoggerLine) {
  struct Case {
    std::string_view input;
    const char* quoted;
  };
  const Case kCases[] = {
      {"/alive", R"("/alive")"},
      {"", R"("")"},
      {"/a b+c?x=1&y=%20", R"("/a b+c?x=1&y=%20")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\u00e9 \u4e16\u754c \U0001F600", "\"caf\u00e9 \u4e16\u754c \U0001F600\""},
      {"\u0085\u00a0\u00ad", R"("\u0085\u00a0\u00ad")"},
      {"\u200b\u2028\ufeff", R"("\u200b\u2028\ufeff")"},
      {"\U000F0000", R"("\U000f0000")"},
      {"\xff", R"("\xff")"},                 // never valid in UTF-8
      {"\xc3", R"("\xc3")"},                 // truncated sequence
      {"\xc0\xaf", R"("\xc0\xaf")"},         // overlong "/"
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"}, // surrogate half
      {"a\xe4\xb8z", R"("a\xe4\xb8z")"},     // broken in the middle, then ASCII
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(QuotedText(c.input), c.quoted);
  }
}

// Failure texts quote a caller's value as its first 32 bytes, cut back to a whole
// character, and "..." after the closing quote; a value that fits reads as QuotedText.
TEST(QuotedTextTest, PrefixesAreShortAndSplitNoCharacter) {
  const std::string x32(32, 'x');
  struct Case {
    std::string input;
    std::string quoted;
  };
  const Case kCases[] = {
      {"pem", R"("pem")"},
      {x32, "\"" + x32 + "\""},
      {x32 + "y", "\"" + x32 + "\"..."},
      {std::string(31, 'x') + "\u00e9", "\"" + std::string(31, 'x') + "\"..."},  // 33 bytes
      {std::string(30, 'x') + "\u00e9", "\"" + std::string(30, 'x') + "\u00e9\""},  // 32 bytes
      {std::string(30, 'x') + "\u4e16", "\"" + std::string(30, 'x') + "\"..."},
      {std::string(40, '\n'), "\"" +
                                  [] {
                                    std::string s;
                                    for (int i = 0; i < 32; ++i) s += "\\n";
                                    return s;
                                  }() +
                                  "\"..."},
      {std::string(8u << 20, 'z'), "\"" + std::string(32, 'z') + "\"..."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    EXPECT_EQ(QuotedPrefix(c.input), c.quoted);
  }
  EXPECT_EQ(QuotedPrefix(std::string(5000, 'p'), 4096), "\"" + std::string(4096, 'p') + "\"...");
}

}  // namespace
}  // namespace encoding
