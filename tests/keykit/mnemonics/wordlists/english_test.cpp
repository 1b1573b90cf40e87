// The English word list: its stored text, its order and its start-up check.
#include "keykit/mnemonics/wordlists/english.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace keykit::mnemonics::wordlists {
namespace {

TEST(EnglishWordList, IsTheCheckedList) {
  ASSERT_TRUE(InitEnglish().has_value());
  EXPECT_EQ(EnglishText().size(), kEnglishBytes);
  EXPECT_EQ(Checksum(EnglishText()), "c1dbd296");
  const auto& list = English();
  ASSERT_EQ(list.size(), 2048u);
  EXPECT_EQ(list.front(), "abandon");
  EXPECT_EQ(list.back(), "zoo");
  std::set<std::string_view> prefixes;
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i]);
    EXPECT_GE(list[i].size(), 3u);
    EXPECT_LE(list[i].size(), 8u);
    if (i > 0) {
      EXPECT_LT(list[i - 1], list[i]);
    }
    EXPECT_TRUE(prefixes.insert(list[i].substr(0, 4)).second);
  }
}

TEST(EnglishWordList, AlteredTextFailsTheCheck) {
  std::string altered(EnglishText());
  altered[0] = 'A';
  for (const std::string& text : {altered, std::string(EnglishText()) + "\n", std::string()}) {
    const auto status = CheckEnglish(text);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().text(), "english checksum invalid");
  }
  // "%x" drops leading zeros: the CRC-32 of "a" is 0xe8b7be43, of "" is 0.
  EXPECT_EQ(Checksum(""), "0");
  EXPECT_EQ(Checksum("a"), "e8b7be43");
}

}  // namespace
}  // namespace keykit::mnemonics::wordlists
