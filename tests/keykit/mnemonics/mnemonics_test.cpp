// Entropy sizes, and mnemonic sentences with their SM3 checksum bits.
#include <string>
#include <vector>

#include "keykit/mnemonics/mnemonics.h"
#include "keykit/mnemonics/sentence_check.h"
#include "keykit/test_util.h"

namespace keykit::mnemonics {
namespace {

using keykit_test::ExpectWellFormed;

std::string Repeat(const std::string& word, int times, const std::string& last) {
  std::string out;
  for (int i = 0; i < times; ++i) out += word + " ";
  return out + last;
}

TEST(NewMnemonic, KnownVectors) {
  struct Case {
    base::Bytes entropy;
    std::string sentence;
  };
  base::Bytes counting(16);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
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
    const auto sentence = NewMnemonic(c.entropy);
    ASSERT_TRUE(sentence.has_value());
    EXPECT_EQ(sentence->text(), c.sentence);
  }
}

TEST(NewMnemonic, WordCountFollowsEntropySize) {
  for (const int bits : {128, 160, 192, 224, 256}) {
    SCOPED_TRACE(bits);
    const auto entropy = NewEntropy(bits);
    ASSERT_TRUE(entropy.has_value());
    EXPECT_EQ(entropy->size(), static_cast<std::size_t>(bits / 8));
    const auto sentence = NewMnemonic(entropy->bytes());
    ASSERT_TRUE(sentence.has_value());
    ExpectWellFormed(sentence->text(), static_cast<std::size_t>((bits + bits / 32) / 11));
  }
}

TEST(NewMnemonic, RefusesOtherSizes) {
  for (const int bits : {0, 96, 127, 129, 288, -32}) {
    SCOPED_TRACE(bits);
    const auto entropy = NewEntropy(bits);
    ASSERT_FALSE(entropy.has_value());
    EXPECT_EQ(entropy.error().text(), "invalid entropy length");
  }
  for (const std::size_t bytes : {0u, 12u, 15u, 17u, 33u, 64u}) {
    SCOPED_TRACE(bytes);
    const auto sentence = NewMnemonic(base::Bytes(bytes, 0x42));
    ASSERT_FALSE(sentence.has_value());
    EXPECT_EQ(sentence.error().text(), "invalid entropy length");
  }
}

}  // namespace
}  // namespace keykit::mnemonics
