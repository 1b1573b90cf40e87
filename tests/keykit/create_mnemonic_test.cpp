// keykit::CreateMnemonic: fresh twelve-word sentences.
#include "keykit/create_mnemonic.h"

#include <gtest/gtest.h>

#include "keykit/mnemonics/mnemonics.h"
#include "keykit/mnemonics/sentence_check.h"

namespace keykit {
namespace {

using keykit_test::ExpectWellFormed;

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

}  // namespace
}  // namespace keykit
