/*
 * Checks how a request target is split into a decoded path and an untouched query, and which
 * targets are refused.
 */
#include "web/request_target.h"

#include <gtest/gtest.h>

namespace web {
namespace {

TEST(RequestTargetTest, SplitsAndDecodes) {
  struct Case {
    std::string_view target;
    std::string_view path;
    std::string_view raw_query;
  };
  // Escapes are decoded in the path alone: %2f becomes a slash, but a plus stays and the query
  // keeps its %20. The first "?" splits, later ones belong to the query. Scheme and host are
  // dropped.
  const Case kCases[] = {
      {"/alive", "/alive", ""},        {"/alive?x=1&y=%20", "/alive", "x=1&y=%20"},
      {"/a%20b+c", "/a b+c", ""},      {"/a%2fb%2F", "/a/b/", ""},
      {"/a?b?c", "/a", "b?c"},         {"/?", "/", ""},
      {"//x//", "//x//", ""},          {"http://example.test:8080/alive?q", "/alive", "q"},
      {"http://example.test", "", ""}, {"*", "*", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    auto parts = SplitTarget(c.target);
    ASSERT_TRUE(parts.has_value()) << parts.error().text();
    EXPECT_EQ(parts->path, c.path);
    EXPECT_EQ(parts->raw_query, c.raw_query);
  }
}

TEST(RequestTargetTest, RefusesBadEscapesAndForms) {
  struct Case {
    std::string_view target;
    std::string_view error;
  };
  // The error quotes what is there of the bad escape, at most three characters.
  const Case kCases[] = {
      {"/a%zzb", "invalid URL escape \"%zz\""},  {"/a%2", "invalid URL escape \"%2\""},
      {"/a%", "invalid URL escape \"%\""},       {"alive", "invalid URI for request"},
      {"://x/alive", "invalid URI for request"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    auto parts = SplitTarget(c.target);
    ASSERT_FALSE(parts.has_value());
    EXPECT_EQ(parts.error().text(), c.error);
  }
}

}  // namespace
}  // namespace web
