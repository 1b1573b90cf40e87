// keykit::CreateMnemonic: fresh sentences of twelve words, or as many as the strength asks.
#include "keykit/create_mnemonic.h"

#include <gtest/gtest.h>

#include "keykit/mnemonics/mnemonics.h"
#include "keykit/mnemonics/sentence_check.h"

namespace keykit {
namespace {

using keykit_test::ExpectWellFormed;

// Draws mnemonic sentences and checks their form, that two draws differ, and that the requested
// strength decides the length or is refused with an exact message. Raw entropy is drawn twice as
// well, so a repeat in the source shows up apart from the sentences.
TEST(CreateMnemonic, GivesFreshTwelveWordSentences) {
  const auto first = CreateMnemonic();
  const auto second = CreateMnemonic();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  ExpectWellFormed(first->text(), 12);
  ExpectWellFormed(second->text(), 12);
  EXPECT_NE(first->text(), second->text());
  const auto a = mnemonics::NewEntropy(128);
  const auto b = mnemonics::NewEntropy(128);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(a->value(), b->value());
}

TEST(CreateMnemonic, StrengthSetsTheWordCount) {
  for (const auto& [bits, words] :
       {std::pair{128, 12}, {160, 15}, {192, 18}, {224, 21}, {256, 24}}) {
    SCOPED_TRACE(bits);
    const auto sentence = CreateMnemonic(bits);
    ASSERT_TRUE(sentence.has_value()) << sentence.error().text();
    ExpectWellFormed(sentence->text(), static_cast<std::size_t>(words));
    EXPECT_TRUE(mnemonics::CheckMnemonic(sentence->text()).has_value());
  }
  // 96 and 288 are the multiples of 32 just outside the accepted range, and 129 is one bit off.
  // The last value would become 0 if cut to 32 bits, so its message shows that the full number is
  // kept.
  const std::int64_t refused[] = {0, 96, 100, 129, 288, -128, std::int64_t{1} << 40};
  for (const std::int64_t bits : refused) {
    SCOPED_TRACE(bits);
    const auto sentence = CreateMnemonic(bits);
    ASSERT_FALSE(sentence.has_value());
    EXPECT_EQ(sentence.error().text(),
              "strength must be 128, 160, 192, 224 or 256, got " + std::to_string(bits));
  }
}

}  // namespace
}  // namespace keykit
