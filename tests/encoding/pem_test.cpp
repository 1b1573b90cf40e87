// The PEM writer's exact layout and the lax reader's rules.
#include "encoding/pem.h"

#include <gtest/gtest.h>

#include <string>

namespace encoding {
namespace {

base::Bytes Sequence(std::size_t n) {
  base::Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(PemEncodeTest, WritesSixtyFourCharacterLinesWithLf) {
  struct Case {
    std::size_t body;
    std::vector<std::size_t> lines;  // Base64 line lengths
  };
  const Case kCases[] = {
      {0, {}}, {1, {4}}, {48, {64}}, {49, {64, 4}}, {150, {64, 64, 64, 8}}, {91, {64, 60}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    std::string text = PemEncode("PUBLIC KEY", Sequence(c.body));
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t lf = text.find('\n', start);
      ASSERT_NE(lf, std::string::npos) << "every line ends with LF";
      lines.push_back(text.substr(start, lf - start));
      start = lf + 1;
    }
    ASSERT_EQ(lines.size(), c.lines.size() + 2);
    EXPECT_EQ(lines.front(), "-----BEGIN PUBLIC KEY-----");
    EXPECT_EQ(lines.back(), "-----END PUBLIC KEY-----");
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(lines[i + 1].size(), c.lines[i]);
    auto block = PemDecode(text);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->label, "PUBLIC KEY");
    EXPECT_EQ(block->body.value(), Sequence(c.body));
  }
}

// "AQID" is the Base64 of 01 02 03; "BAUG" of 04 05 06.
TEST(PemDecodeTest, FollowsTheLaxRules) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::optional<std::string_view> label;  // nothing: no block
    std::string_view body = "\x01\x02\x03";
  };
  const Case kCases[] = {
      {"plain", "-----BEGIN A-----\nAQID\n-----END A-----\n", "A"},
      {"no final LF", "-----BEGIN A-----\nAQID\n-----END A-----", "A"},
      {"text around the block", "junk\nmore: x\n-----BEGIN A-----\nAQID\n-----END A-----\ntail",
       "A"},
      {"headers skipped", "-----BEGIN A-----\nProc-Type: 4\nDEK: x\n\nAQID\n-----END A-----\n",
       "A"},
      {"CRLF line ends", "-----BEGIN A-----\r\nAQ\r\nID\r\n-----END A-----\r\n", "A"},
      {"symbols split across lines", "-----BEGIN A-----\nA\nQI\r\nD\n-----END A-----\n", "A"},
      {"symbols after the padding", "-----BEGIN A-----\nAQ==\nAQID\n-----END A-----\n",
       std::nullopt},
      {"spaces and tabs in the body", "-----BEGIN A-----\n A Q\tI D \n-----END A-----\n", "A"},
      {"trailing blanks on both marker lines", "-----BEGIN A----- \t\r\nAQID\n-----END A-----\t \n",
       "A"},
      {"label with spaces", "-----BEGIN YW PRIVATE KEY-----\nAQID\n-----END YW PRIVATE KEY-----\n",
       "YW PRIVATE KEY"},
      {"empty body", "-----BEGIN A-----\n-----END A-----\n", "A", ""},
      {"first of two blocks",
       "-----BEGIN A-----\nAQID\n-----END A-----\n-----BEGIN B-----\nBAUG\n-----END B-----\n", "A"},
      {"BEGIN not at a line start", "x-----BEGIN A-----\nAQID\n-----END A-----\n", std::nullopt},
      {"END label differs", "-----BEGIN A-----\nAQID\n-----END B-----\n", std::nullopt},
      {"END line with more text", "-----BEGIN A-----\nAQID\n-----END A----- x\n", std::nullopt},
      {"END line cut short", "-----BEGIN A-----\nAQID\n-----END \n", std::nullopt},
      {"no END line", "-----BEGIN A-----\nAQID\n", std::nullopt},
      {"BEGIN line not closed", "-----BEGIN A----\nAQID\n-----END A----\n", std::nullopt},
      {"bad Base64", "-----BEGIN A-----\nAQI*\n-----END A-----\n", std::nullopt},
      {"missing padding", "-----BEGIN A-----\nAQ\n-----END A-----\n", std::nullopt},
      {"nothing at all", "hello", std::nullopt},
      {"bad block then a good one",
       "-----BEGIN A-----\nAQID\n-----END B-----\n-----BEGIN C-----\nBAUG\n-----END C-----\n", "C",
       "\x04\x05\x06"},
      {"bad BEGIN line then a good block inside its span",
       "-----BEGIN A\n-----BEGIN C-----\nBAUG\n-----END C-----\n", "C", "\x04\x05\x06"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto block = PemDecode(c.text);
    if (!c.label.has_value()) {
      EXPECT_FALSE(block.has_value());
      continue;
    }
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->label, *c.label);
    EXPECT_EQ(block->body.text(), c.body);
  }
}

// Feeding every prefix of a good text must never find a block before the END line is
// complete, and never fault.
TEST(PemDecodeTest, EveryPrefixIsSafe) {
  std::string text = PemEncode("PRIVATE KEY", Sequence(150));
  std::size_t end_complete = text.size() - 1;  // the final LF is optional
  for (std::size_t n = 0; n <= text.size(); ++n) {
    auto block = PemDecode(std::string_view(text).substr(0, n));
    EXPECT_EQ(block.has_value(), n >= end_complete) << n;
  }
}

// Hostile inputs built so that a naive reader would rescan the rest of the text for each
// of 20,000 BEGIN lines; the reader is linear by construction, this checks the outcome.
TEST(PemDecodeTest, ManyBeginLinesStillReadTheGoodBlock) {
  std::string good = "-----BEGIN C-----\nBAUG\n-----END C-----\n";
  std::string many_begins;
  std::string colon_begins;
  for (int i = 0; i < 20000; ++i) {
    many_begins += "-----BEGIN A-----\n";
    colon_begins += "-----BEGIN a:b-----\n";
  }
  for (const std::string& text :
       {many_begins + "-----END B-----\n" + good, many_begins + "AQID\n-----END A-----\n",
        colon_begins + std::string(100000, 'A') + "*\n-----END a:b-----\n" + good}) {
    auto block = PemDecode(text);
    ASSERT_TRUE(block.has_value());
    EXPECT_FALSE(block->body.empty());
  }
  EXPECT_FALSE(PemDecode(many_begins).has_value());
}

}  // namespace
}  // namespace encoding
