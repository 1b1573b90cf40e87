// Entropy sizes, mnemonic sentences with their SM3 checksum bits, and the check that tells
// a sentence from other text.
#include <string>
#include <vector>

#include "keykit/mnemonics/mnemonics.h"
#include "keykit/mnemonics/sentence_check.h"
#include "keykit/test_util.h"

namespace keykit::mnemonics {
namespace {

using keykit_test::ExpectWellFormed;

// Feeds chosen and fresh entropy to NewMnemonic and compares the sentence with a fixed text, its
// word count or CheckMnemonic's verdict. Repeat builds the long sentences: `times` copies of a
// word and then `last`, so Repeat("abandon", 10, "abandon") has 11 words. Problem folds
// CheckMnemonic's result into one string, so a table can list accepted and refused sentences
// alike. Random sentences are checked by shape or by a round trip through the checker, since their
// text is not known ahead.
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
  // Bytes 00 to 0f give differing words, so a mix-up in bit or word order shows here, which
  // uniform entropy could hide.
  base::Bytes counting(16);
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  // A word carries 11 bits. With 16 bytes, eleven words take 121 bits and the twelfth holds the
  // last 7 entropy bits plus 4 checksum bits. With 32 bytes, 23 words take 253 bits and the last
  // holds 3 plus 8. That is why uniform entropy repeats one word and differs at the end.
  const std::vector<Case> cases = {
      {base::Bytes(16, 0x00), Repeat("abandon", 11, "ability")},
      {base::Bytes(16, 0xFF), Repeat("zoo", 11, "youth")},
      {base::Bytes(32, 0x00), Repeat("abandon", 23, "bright")},
      {base::Bytes(32, 0xFF), Repeat("zoo", 23, "tobacco")},
      {counting, "abandon amount liar amount expire adjust cage candy arch gather drum cable"},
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
    // One checksum bit is added per 32 entropy bits: 128 gives (128 + 4) / 11 = 12 words, and 256
    // gives (256 + 8) / 11 = 24.
    ExpectWellFormed(sentence->text(), static_cast<std::size_t>((bits + bits / 32) / 11));
  }
}

TEST(NewMnemonic, RefusesOtherSizes) {
  // 96 and 288 are multiples of 32 just outside the accepted range, 127 and 129 sit beside an
  // accepted size, and -32 must not slip through as a multiple of 32.
  for (const int bits : {0, 96, 127, 129, 288, -32}) {
    SCOPED_TRACE(bits);
    const auto entropy = NewEntropy(bits);
    ASSERT_FALSE(entropy.has_value());
    EXPECT_EQ(entropy.error().text(), "invalid entropy length");
  }
  // NewMnemonic must refuse bad sizes by itself, because callers can pass bytes that did not come
  // from NewEntropy. 12 bytes are the 96 bits refused above.
  for (const std::size_t bytes : {0u, 12u, 15u, 17u, 33u, 64u}) {
    SCOPED_TRACE(bytes);
    const auto sentence = NewMnemonic(base::Bytes(bytes, 0x42));
    ASSERT_FALSE(sentence.has_value());
    EXPECT_EQ(sentence.error().text(), "invalid entropy length");
  }
}

// What CheckMnemonic says of a sentence: "valid" or the problem's text.
std::string Problem(std::string_view sentence) {
  const base::Status checked = CheckMnemonic(sentence);
  if (checked.has_value()) return "valid";
  // EXPECT rather than ASSERT, which needs a function returning void.
  EXPECT_EQ(checked.error().kind(), base::ErrorKind::kInvalidInput);
  return checked.error().text();
}

TEST(CheckMnemonic, EverySentenceNewMnemonicMakesIsValid) {
  for (const int bits : {128, 160, 192, 224, 256}) {
    // A 12-word sentence has 4 checksum bits, so a wrong checksum would still match about once in
    // 16; repeated rounds make such luck improbable.
    for (int round = 0; round < 20; ++round) {
      const auto entropy = NewEntropy(bits);
      ASSERT_TRUE(entropy.has_value());
      const auto sentence = NewMnemonic(entropy->bytes());
      ASSERT_TRUE(sentence.has_value());
      EXPECT_EQ(Problem(sentence->text()), "valid") << sentence->text();
    }
  }
}

TEST(CheckMnemonic, NamesTheFirstProblem) {
  const std::string eleven = Repeat("abandon", 10, "abandon");
  const std::string twelve = Repeat("abandon", 11, "ability");
  // Byte 32 is the first of a three-byte character, so a cut there would split it; the quoted text
  // must end after the 31 x's.
  const std::string long_word = std::string(31, 'x') + "\xe4\xb8\xad" + "tail";
  // Many rows carry a later fault as well, which pins the order of the checks: "abandon  abandon"
  // also has too few words, yet its spacing is what gets reported.
  const struct {
    std::string sentence;
    std::string problem;
  } cases[] = {
      {twelve, "valid"},
      {Repeat("zoo", 23, "tobacco"), "valid"},
      // Separators come first, whatever else is wrong.
      {" " + twelve,
       "words must be separated by single spaces, with none before the first or after the last"},
      {twelve + " ",
       "words must be separated by single spaces, with none before the first or after the last"},
      {"abandon  abandon",
       "words must be separated by single spaces, with none before the first or after the last"},
      {"abandon\tabandon",
       "words must be separated by single spaces, with none before the first or after the last"},
      {twelve + "\n",
       "words must be separated by single spaces, with none before the first or after the last"},
      // Then the count, before any word is looked up.
      {eleven, "expected 12, 15, 18, 21 or 24 words, got 11"},
      {"hello", "expected 12, 15, 18, 21 or 24 words, got 1"},
      {Repeat("abandon", 24, "abandon"), "expected 12, 15, 18, 21 or 24 words, got 25"},
      {Repeat("abandon", 12, "abandon"), "expected 12, 15, 18, 21 or 24 words, got 13"},
      // Then the first word not in the list, by position.
      {"abandon abandon abandn abandon abandon abandon abandon abandon abandon abandon zooo ability",
       "word 3 (\"abandn\") is not in the English word list"},
      {"Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ability",
       "word 1 (\"Abandon\") is not in the English word list; words are lower-case"},
      {Repeat("abandon", 10, "caf\xc3\xa9 ability"),
       "word 11 (\"café\") is not in the English word list"},
      {Repeat("abandon", 11, "a\"b"), "word 12 (\"a\\\"b\") is not in the English word list"},
      // A long word is cut after 32 bytes, back to a whole character.
      {Repeat("abandon", 11, long_word),
       "word 12 (\"" + std::string(31, 'x') + "\"...) is not in the English word list"},
      // Then the checksum: the SHA-256 word of BIP-39, or two words swapped.
      {Repeat("abandon", 11, "about"), "checksum mismatch: a word is wrong or out of order"},
      {"amount abandon liar amount expire adjust cage candy arch gather drum cable",
       "checksum mismatch: a word is wrong or out of order"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    EXPECT_EQ(Problem(c.sentence), c.problem);
  }
}

}  // namespace
}  // namespace keykit::mnemonics
