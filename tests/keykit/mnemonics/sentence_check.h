// The shape every mnemonic sentence must have, shared by the sentence and keykit tests.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "keykit/mnemonics/wordlists/english.h"

namespace keykit_test {

inline std::vector<std::string> Words(std::string_view sentence) {
  std::vector<std::string> words;
  std::istringstream in{std::string(sentence)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A sentence has exactly `count` words of the list, single spaces and no edge spaces.
inline void ExpectWellFormed(std::string_view sentence, std::size_t count) {
  const auto& list = keykit::mnemonics::wordlists::English();
  const std::set<std::string_view> known(list.begin(), list.end());
  EXPECT_EQ(Words(sentence).size(), count) << sentence;
  EXPECT_EQ(sentence.find("  "), std::string_view::npos) << sentence;
  ASSERT_FALSE(sentence.empty());
  EXPECT_NE(sentence.front(), ' ');
  EXPECT_NE(sentence.back(), ' ');
  for (const std::string& word : Words(sentence)) EXPECT_TRUE(known.contains(word)) << word;
}

}  // namespace keykit_test
