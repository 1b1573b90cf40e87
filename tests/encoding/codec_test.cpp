// Hex and Base64: the texts that reach callers, checked exactly.
#include <gtest/gtest.h>

#include "encoding/base64.h"
#include "encoding/hex.h"

namespace encoding {
namespace {

TEST(HexTest, DecodesEitherCaseAndReportsTheFirstBadByte) {
  struct Case {
    std::string_view text;
    std::string_view want_hex;  // re-encoded, lower case
    std::string_view want_error;
  };
  const Case kCases[] = {
      {"", "", ""},
      {"00ff", "00ff", ""},
      {"ABcd", "abcd", ""},
      {"abc", "", "encoding/hex: odd length hex string"},
      {"0g", "", "encoding/hex: invalid byte: U+0067 'g'"},
      // The bad byte wins over the odd count.
      {"0g1", "", "encoding/hex: invalid byte: U+0067 'g'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto got = HexDecode(c.text);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(HexEncode(*got), c.want_hex);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.want_error);
    }
  }
}

TEST(Base64Test, RoundTripsAndReportsThePosition) {
  struct Case {
    std::string_view text;
    std::string_view want;  // decoded bytes as text
    std::string_view want_error;
  };
  const Case kCases[] = {
      {"", "", ""},
      {"YQ==", "a", ""},
      {"YWI=", "ab", ""},
      {"YWJj", "abc", ""},
      {"YW\r\nJj", "abc", ""},
      {"YWJjZGVm\nYWJj", "abcdefabc", ""},
      {"YWJjZG*m", "", "illegal base64 data at input byte 6"},
      {"YWJjYQ==YQ==", "", "illegal base64 data at input byte 8"},
      {"YQ", "", "illegal base64 data at input byte 0"},
      {"YW J", "", "illegal base64 data at input byte 2"},
      {"YQ==YQ==", "", "illegal base64 data at input byte 4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto got = Base64Decode(c.text);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(base::AsText(*got), c.want);
      std::string canonical(c.text);
      std::erase_if(canonical, [](char ch) { return ch == '\r' || ch == '\n'; });
      EXPECT_EQ(Base64Encode(*got), canonical);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.want_error);
    }
  }
}

}  // namespace
}  // namespace encoding
