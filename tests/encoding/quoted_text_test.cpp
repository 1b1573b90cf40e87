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

}  // namespace
}  // namespace encoding
