#include "encoding/percent.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace encoding {
namespace {

TEST(PercentDecodeTest, QueryComponents) {
  struct Case {
    std::string in;
    std::optional<std::string> want;  // nothing: the error below
    std::string error;
  };
  const Case cases[] = {
      {"a+b%20c", "a b c", ""},
      {"%41%4a%4A", "AJJ", ""},
      {"%e4%b8%ad", "\xE4\xB8\xAD", ""},
      {"", "", ""},
      {"%zz", std::nullopt, R"(invalid URL escape "%zz")"},
      {"ab%4", std::nullopt, R"(invalid URL escape "%4")"},
      {"%", std::nullopt, R"(invalid URL escape "%")"},
      {"%g123", std::nullopt, R"(invalid URL escape "%g1")"},
      {"%\xff", std::nullopt, R"(invalid URL escape "%\xff")"},
      {"%\n1", std::nullopt, R"(invalid URL escape "%\n1")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = PercentDecode(c.in, Plus::kSpace);
    if (c.want) {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), c.error);
    }
  }
}

TEST(PercentDecodeTest, PathsKeepPlus) {
  auto got = PercentDecode("/a+b%20c%2F", Plus::kKeep);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(*got, "/a+b c/");
  auto bad = PercentDecode("/a%2", Plus::kKeep);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), R"(invalid URL escape "%2")");
}

}  // namespace
}  // namespace encoding
