/*
 * Checks which incoming request ids are kept and that the rest, or none at all, give way to a new
 * valid one.
 */
#include "web/request_id.h"

#include <set>

#include <gtest/gtest.h>

namespace web {
namespace {

TEST(RequestIdTest, KeepsPrintableIdsUpTo128Characters) {
  // The id with a NUL is built with an explicit length of 5, because the const char* constructor
  // would stop at the NUL and yield the valid "nul".
  struct Case {
    std::string id;
    bool kept;
  } cases[] = {
      {"abc-123", true},
      {"with space and \"quotes\" \\ ~!", true},
      {std::string(128, 'x'), true},
      {std::string(129, 'x'), false},  // too long
      {"", false},
      {"tab\there", false},  // control characters
      {"line\nbreak", false},
      {std::string("nul\0x", 5), false},
      {"del\x7f", false},
      {"caf\xc3\xa9", false},  // not ASCII
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(IsValidRequestId(c.id), c.kept);
    std::string given = RequestIdFor(c.id);
    if (c.kept) {
      EXPECT_EQ(given, c.id);
    } else {
      EXPECT_NE(given, c.id);
      EXPECT_TRUE(IsValidRequestId(given));
    }
  }
}

TEST(RequestIdTest, NewIdsAre32HexDigitsAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = RequestIdFor(std::nullopt);
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  // A set drops duplicates, so 1000 entries after 1000 inserts mean that no id came twice.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace web
