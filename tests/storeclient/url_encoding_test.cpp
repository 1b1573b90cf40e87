/*
 * Pins how text becomes URL text and back. Three encoders share one byte-wise scheme and differ in
 * two points: which punctuation they keep and how they write a space. PathUnescape undoes the
 * component form, and ParseQuery splits a query into decoded pairs in order. Neither decoder
 * reports errors: one leaves a broken escape as it is, the other drops the pair.
 */
#include "storeclient/url_encoding.h"

#include <gtest/gtest.h>

namespace storeclient {
namespace {

struct EncodingCase {
  std::string input;
  std::string component;
  std::string strict;
  std::string query;
};

TEST(UrlEncodingTest, ComponentStrictAndQueryEncodings) {
  const EncodingCase cases[] = {
      {"", "", "", ""},
      {"plain-_.~AZaz09", "plain-_.~AZaz09", "plain-_.~AZaz09", "plain-_.~AZaz09"},
      // The five characters that only the component encoding keeps.
      {"!*'()", "!*'()", "%21%2A%27%28%29", "%21%2A%27%28%29"},
      {"dir/a b.png", "dir%2Fa%20b.png", "dir%2Fa%20b.png", "dir%2Fa+b.png"},
      {"a+b/c=d", "a%2Bb%2Fc%3Dd", "a%2Bb%2Fc%3Dd", "a%2Bb%2Fc%3Dd"},
      {"a.png?v=1#f", "a.png%3Fv%3D1%23f", "a.png%3Fv%3D1%23f", "a.png%3Fv%3D1%23f"},
      {"q=1&x;y", "q%3D1%26x%3By", "q%3D1%26x%3By", "q%3D1%26x%3By"},
      {"\xe4\xb8\xad%", "%E4%B8%AD%25", "%E4%B8%AD%25", "%E4%B8%AD%25"},
      {std::string("\0\x7f", 2), "%00%7F", "%00%7F", "%00%7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ComponentEncode(c.input), c.component);
    EXPECT_EQ(StrictEncode(c.input), c.strict);
    EXPECT_EQ(QueryEscape(c.input), c.query);
    // The round trip also holds for a plus, because it is encoded as %2B and never stands for a
    // space here.
    EXPECT_EQ(PathUnescape(ComponentEncode(c.input)), c.input);
  }
}

TEST(UrlEncodingTest, PathUnescapeKeepsMalformedEscapes) {
  EXPECT_EQ(PathUnescape("/a%2"), "/a%2");
  // The broken "%zz" stays as three characters and decoding goes on behind it, so "%41" still
  // becomes "A".
  EXPECT_EQ(PathUnescape("/a%zz%41"), "/a%zzA");
  EXPECT_EQ(PathUnescape("/a+b"), "/a+b");
}

TEST(UrlEncodingTest, ParseQueryDecodesLikeTheStore) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string query;
    Pairs pairs;
  };
  // A pair splits at its first "=", so "x=a=b" keeps "a=b" as its value. Empty pieces and pairs
  // without a name, such as "=2", vanish, while a name without a value stays with an empty one.
  const Case cases[] = {
      {"", {}},
      {"uploads", {{"uploads", ""}}},
      {"partNumber=1&uploadId=a+b%2F", {{"partNumber", "1"}, {"uploadId", "a b/"}}},
      {"a=1&&=2&b", {{"a", "1"}, {"b", ""}}},
      // A ";" or a broken escape makes a pair unreadable; it is skipped.
      {"a=1;b=2&c=%zz&d=%4&e=ok", {{"e", "ok"}}},
      {"x=a=b", {{"x", "a=b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(ParseQuery(c.query), c.pairs);
  }
}

}  // namespace
}  // namespace storeclient
