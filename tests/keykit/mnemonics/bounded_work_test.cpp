// What CheckMnemonic allocates for a sentence it refuses: the same for a text of any
// length, so that a large body costs no more than reading it. The whole executable counts
// allocations through a replaced operator new, which is why it stands alone.
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "keykit/mnemonics/mnemonics.h"

namespace {

std::size_t allocated_bytes = 0;
std::size_t allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  ++allocations;
  allocated_bytes += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace keykit::mnemonics {
namespace {

struct Cost {
  std::size_t allocations;
  std::size_t bytes;
  std::string problem;
};

Cost Check(const std::string& sentence) {
  allocations = allocated_bytes = 0;
  const base::Status checked = CheckMnemonic(sentence);
  Cost cost{allocations, allocated_bytes, {}};
  cost.problem = checked.has_value() ? "valid" : checked.error().text();
  return cost;
}

std::string Words(std::size_t count, const std::string& word) {
  std::string out = word;
  for (std::size_t i = 1; i < count; ++i) out += " " + word;
  return out;
}

TEST(CheckMnemonicWork, RefusalsCostTheSameWhateverTheLength) {
  (void)Check(Words(12, "abandon"));  // the word list is built once, on first use
  const std::string long_word(16u << 20, 'A');
  const struct {
    std::string name;
    std::string small, large;
    std::string small_problem, large_problem;
  } cases[] = {
      {"too many one-letter words", Words(25, "a"), Words(8u << 20, "a"),
       "expected 12, 15, 18, 21 or 24 words, got 25",
       "expected 12, 15, 18, 21 or 24 words, got 8388608"},
      {"a long word in a sentence of twelve", Words(11, "abandon") + " " + std::string(33, 'A'),
       Words(11, "abandon") + " " + long_word,
       "word 12 (\"" + std::string(32, 'A') + "\"...) is not in the English word list",
       "word 12 (\"" + std::string(32, 'A') + "\"...) is not in the English word list"},
      {"a bad separator after many words", Words(25, "a") + "\n", Words(8u << 20, "a") + "\n",
       "words must be separated by single spaces, with none before the first or after the last",
       "words must be separated by single spaces, with none before the first or after the last"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Cost small = Check(c.small);
    const Cost large = Check(c.large);
    EXPECT_EQ(small.problem, c.small_problem);
    EXPECT_EQ(large.problem, c.large_problem);
    EXPECT_EQ(large.allocations, small.allocations);
    EXPECT_LT(large.bytes, 1024u);
  }
}

}  // namespace
}  // namespace keykit::mnemonics
