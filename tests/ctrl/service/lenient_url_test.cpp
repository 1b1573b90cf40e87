// The lenient URL reader of caller-supplied URLs: what it accepts, what it refuses and
// with which text, and that user information never shows.
#include "ctrl/service/lenient_url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace ctrl::service {
namespace {

TEST(LenientUrlTest, AcceptsAndRefusesLikeALenientParser) {
  const std::pair<std::string, std::string> cases[] = {
      // Accepted ("" error).
      {"http://user:p@ss@proxy.example:3128", ""},
      {"http://[::1]:8080", ""},
      {"localhost:8080", ""},  // the scheme "localhost"
      {"https://h/a b/\xe4\xb8\xad?q=%zz", ""},
      {"http://h:", ""},
      // Refused.
      {"127.0.0.1:8080",
       "parse \"127.0.0.1:8080\": first path segment in URL cannot contain colon"},
      {":8080", "parse \":8080\": missing protocol scheme"},
      {"http://h:8o", "parse \"http://h:8o\": invalid port \":8o\" after host"},
      {"http://[::1", "parse \"http://[::1\": missing ']' in host"},
      {"http://[::1]x", "parse \"http://[::1]x\": invalid port \"x\" after host"},
      {"http://h%41/", "parse \"http://h%41/\": invalid URL escape \"%41\""},
      {"http://h/a%2", "parse \"http://h/a%2\": invalid URL escape \"%2\""},
      {"http://h/#%zz", "parse \"http://h/#%zz\": invalid URL escape \"%zz\""},
      {"http://h{/", "parse \"http://h{/\": invalid character \"{\" in host name"},
      {std::string("http://h/\x7f"),
       "parse \"http://h/\\x7f\": net/url: invalid control character in URL"},
      // User information never shows in the text.
      {"http://us er:secret@h:1", "parse \"http://xxxxx@h:1\": net/url: invalid userinfo"},
      {"us er:secret@h:1", "parse \"xxxxx@h:1\": first path segment in URL cannot contain colon"},
      {"http://u:secret%zz@h:1", "parse \"http://xxxxx@h:1\": invalid URL escape \"%zz\""},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto parsed = ParseUrl(text);
    if (error.empty()) {
      EXPECT_TRUE(parsed.has_value()) << parsed.error().text();
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().text(), error);
    }
  }
  auto proxy = ParseUrl("http://user:p@ss@proxy.example:3128/x");
  ASSERT_TRUE(proxy.has_value());
  EXPECT_EQ(proxy->scheme, "http");
  EXPECT_EQ(proxy->host, "proxy.example:3128");
  EXPECT_TRUE(proxy->has_user);
}

// A long URL is shown up to the longest path the system opens, a port as a short prefix:
// the text stays short whatever the caller sends.
TEST(LenientUrlTest, RefusalsShowABoundedPrefix) {
  const std::string long_path(8u << 20, 'p');
  const std::string long_port(8u << 20, 'x');
  auto path = ParseUrl("http://h/" + long_path + "%zz");
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error().text(), "parse \"http://h/" + long_path.substr(0, 4096 - 9) +
                                     "\"...: invalid URL escape \"%zz\"");
  auto port = ParseUrl("http://h:" + long_port);
  ASSERT_FALSE(port.has_value());
  EXPECT_EQ(port.error().text().substr(0, 4107),
            "parse \"http://h:" + long_port.substr(0, 4096 - 9) + "\"...");
  EXPECT_TRUE(port.error().text().ends_with(": invalid port \":" + std::string(31, 'x') +
                                            "\"... after host"))
      << port.error().text().substr(4000);
}

}  // namespace
}  // namespace ctrl::service
