// The English word list and its start-up check, entropy sizes, and mnemonic sentences with
// their SM3 checksum bits.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "keykit/mnemonic.h"
#include "keykit/mnemonics/mnemonics.h"
#include "keykit/mnemonics/wordlists/english.h"
#include "test_util.h"

namespace {

// Checks the English word list first, then the sentences built from it. The list tests pin the
// stored text by size and checksum, then the order of its words, which matters because every 11
// bits of entropy plus checksum are an index into that list. Fixed entropy is compared with whole
// sentences, while random entropy can only be checked for word count, shape and freshness. The
// sentence tests share the helpers that split, build and inspect a sentence.
std::vector<std::string> Words(const std::string& sentence) {
  std::vector<std::string> words;
  std::istringstream in(sentence);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// `times` leaves out the last word, so Repeat("abandon", 11, "ability") has 12 words.
std::string Repeat(const std::string& word, int times, const std::string& last) {
  std::string out;
  for (int i = 0; i < times; ++i) out += word + " ";
  return out + last;
}

// A sentence has exactly `count` words of the list, single spaces and no edge spaces.
void ExpectWellFormed(const std::string& sentence, std::size_t count) {
  const auto& list = wordlists::English();
  const std::set<std::string_view> known(list.begin(), list.end());
  EXPECT_EQ(Words(sentence).size(), count) << sentence;
  EXPECT_EQ(sentence.find("  "), std::string::npos) << sentence;
  // front() and back() are undefined on an empty string, so this must stop the helper first. It
  // returns from the helper only; the calling test goes on.
  ASSERT_FALSE(sentence.empty());
  EXPECT_NE(sentence.front(), ' ');
  EXPECT_NE(sentence.back(), ' ');
  for (const std::string& word : Words(sentence)) EXPECT_TRUE(known.contains(word)) << word;
}

TEST(EnglishWordList, IsTheCheckedList) {
  ASSERT_TRUE(wordlists::InitEnglish().has_value());
  EXPECT_EQ(wordlists::EnglishText().size(), wordlists::kEnglishBytes);
  EXPECT_EQ(wordlists::Checksum(wordlists::EnglishText()), "c1dbd296");
  const auto& list = wordlists::English();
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
    // Four letters must identify a word. For a three-letter word substr gives the whole word,
    // which must then differ from the other prefixes too.
    EXPECT_TRUE(prefixes.insert(list[i].substr(0, 4)).second);
  }
}

TEST(EnglishWordList, AlteredTextFailsTheCheck) {
  std::string altered(wordlists::EnglishText());
  altered[0] = 'A';
  // A changed letter, an added final newline and an empty text must all be refused with the same
  // error.
  for (const std::string& text : {altered, std::string(wordlists::EnglishText()) + "\n",
                                  std::string()}) {
    const auto status = wordlists::CheckEnglish(text);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().text(), "english checksum invalid");
  }
  // "%x" drops leading zeros: the CRC-32 of "a" is 0xe8b7be43, of "" is 0.
  EXPECT_EQ(wordlists::Checksum(""), "0");
  EXPECT_EQ(wordlists::Checksum("a"), "e8b7be43");
}

TEST(NewMnemonic, KnownVectors) {
  struct Case {
    base::Bytes entropy;
    std::string sentence;
  };
  base::Bytes counting(16);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  // 16 bytes give 128 + 4 checksum bits, so the twelfth word holds 7 entropy bits and the 4
  // checksum bits. For zero bytes it is "ability", index 1, so the checksum bits are 0001. In the
  // counting case bits 11 to 21 are 00001000000, index 64, "amount".
  const std::vector<Case> cases = {
      {base::Bytes(16, 0x00), Repeat("abandon", 11, "ability")},
      {base::Bytes(16, 0xFF), Repeat("zoo", 11, "youth")},
      {base::Bytes(32, 0x00), Repeat("abandon", 23, "bright")},
      {base::Bytes(32, 0xFF), Repeat("zoo", 23, "tobacco")},
      {counting,
       "abandon amount liar amount expire adjust cage candy arch gather drum cable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(keykit_test::HexOf(c.entropy));
    const auto sentence = mnemonics::NewMnemonic(c.entropy);
    ASSERT_TRUE(sentence.has_value());
    EXPECT_EQ(*sentence, c.sentence);
  }
}

TEST(NewMnemonic, WordCountFollowsEntropySize) {
  for (const int bits : {128, 160, 192, 224, 256}) {
    SCOPED_TRACE(bits);
    const auto entropy = mnemonics::NewEntropy(bits);
    ASSERT_TRUE(entropy.has_value());
    EXPECT_EQ(entropy->size(), static_cast<std::size_t>(bits / 8));
    const auto sentence = mnemonics::NewMnemonic(*entropy);
    ASSERT_TRUE(sentence.has_value());
    // One checksum bit is added per 32 entropy bits: 128 gives 132 / 11 = 12 words, 256 gives 264
    // / 11 = 24.
    ExpectWellFormed(*sentence, static_cast<std::size_t>((bits + bits / 32) / 11));
  }
}

TEST(NewMnemonic, RefusesOtherSizes) {
  // 96 and 288 are multiples of 32 just outside the accepted range; 127 and 129 sit either side of
  // an accepted size.
  for (const int bits : {0, 96, 127, 129, 288, -32}) {
    SCOPED_TRACE(bits);
    const auto entropy = mnemonics::NewEntropy(bits);
    ASSERT_FALSE(entropy.has_value());
    EXPECT_EQ(entropy.error().text(), "invalid entropy length");
  }
  for (const std::size_t bytes : {0u, 12u, 15u, 17u, 33u, 64u}) {
    SCOPED_TRACE(bytes);
    const auto sentence = mnemonics::NewMnemonic(base::Bytes(bytes, 0x42));
    ASSERT_FALSE(sentence.has_value());
    EXPECT_EQ(sentence.error().text(), "invalid entropy length");
  }
}

TEST(CreateMnemonic, GivesFreshTwelveWordSentences) {
  const auto first = keykit::CreateMnemonic();
  const auto second = keykit::CreateMnemonic();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  ExpectWellFormed(*first, 12);
  ExpectWellFormed(*second, 12);
  EXPECT_NE(*first, *second);
  const auto a = mnemonics::NewEntropy(128);
  const auto b = mnemonics::NewEntropy(128);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
}

}  // namespace
