// The object URL of an upload: bucket URL and object key, and the texts of what cannot
// be read.
#include "ctrl/service/ost_url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace ctrl::service {
namespace {

TEST(SplitOstUrlTest, BucketAndKey) {
  struct Case {
    std::string ost_url;
    std::string scheme;
    std::string authority;
    std::string key;
  };
  const Case cases[] = {
      {"bucket.example/dir/a.png", "https", "bucket.example", "dir/a.png"},
      {"http://127.0.0.1:9000/a.png", "http", "127.0.0.1:9000", "a.png"},
      {"https://b.example/a.png?v=1", "https", "b.example", "a.png?v=1"},
      {"https://b.example/dir/a b#c\xe4\xb8\xad.png", "https", "b.example",
       "dir/a b#c\xe4\xb8\xad.png"},
      {"https://user:pw@b.example:8443//k", "https", "user:pw@b.example:8443", "/k"},
      // Capitals fail the case-sensitive "http" test and get "https://" in front.
      {"HTTP://host/a.png", "https", "HTTP:", "/host/a.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ost_url);
    auto target = SplitOstUrl(c.ost_url);
    ASSERT_TRUE(target.has_value()) << target.error().text();
    EXPECT_EQ(target->bucket.scheme, c.scheme);
    EXPECT_EQ(target->bucket.authority, c.authority);
    EXPECT_EQ(target->key, c.key);
  }
}

TEST(SplitOstUrlTest, Errors) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://ho st/a",
       "parse url failed, [err:parse \"https://ho st/a\": invalid character \" \" in host name]"},
      {"http://b.example:80x/a",
       "parse url failed, [err:parse \"http://b.example:80x/a\": invalid port \":80x\" after host]"},
      {"https://b.example/100%.png",
       "parse url failed, [err:parse \"https://b.example/100%.png\": invalid URL escape \"%.p\"]"},
      {"https://b.example/a\tb",
       "parse url failed, [err:parse \"https://b.example/a\\tb\": net/url: invalid control character in URL]"},
      {"https://b.example", "invalid ostUrl, [err:the URL names no object key]"},
      {"https://b.example/", "invalid ostUrl, [err:the URL names no object key]"},
      {"httpbin.example/a.png",
       "invalid ostUrl, [err:the URL names no http or https scheme and host]"},
      {"https:///a.png", "invalid ostUrl, [err:the URL names no http or https scheme and host]"},
  };
  for (const auto& [ost_url, error] : cases) {
    SCOPED_TRACE(ost_url);
    auto target = SplitOstUrl(ost_url);
    ASSERT_FALSE(target.has_value());
    EXPECT_EQ(target.error().text(), error);
  }
}

}  // namespace
}  // namespace ctrl::service
