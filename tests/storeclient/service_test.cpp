// The upload service's own pieces: object URLs, the lenient URL parser, the proxy
// transport's parse errors and the reply dump.
#include <gtest/gtest.h>

#include <regex>

#include "ctrl/service/existence_check.h"
#include "ctrl/service/lenient_url.h"
#include "ctrl/service/ost_url.h"
#include "ctrl/service/reply_dump.h"
#include "integration/console_capture.h"

namespace service {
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
      {"https://b.example/dir/a b#c\xe4\xb8\xad.png", "https", "b.example", "dir/a b#c\xe4\xb8\xad.png"},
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
  // Two kinds of failure are told apart. "parse url failed" wraps the parser's own text; "invalid
  // ostUrl" is for a URL that parses but lacks a key, or a scheme and host.
  // "httpbin.example/a.png" already starts with "http", so it gets no scheme in front and fails
  // for want of one.
  const std::pair<std::string, std::string> cases[] = {
      {"https://ho st/a", "parse url failed, [err:parse \"https://ho st/a\": invalid character \" \" in host name]"},
      {"http://b.example:80x/a", "parse url failed, [err:parse \"http://b.example:80x/a\": invalid port \":80x\" after host]"},
      {"https://b.example/100%.png", "parse url failed, [err:parse \"https://b.example/100%.png\": invalid URL escape \"%.p\"]"},
      {"https://b.example/a\tb", "parse url failed, [err:parse \"https://b.example/a\\tb\": net/url: invalid control character in URL]"},
      {"https://b.example", "invalid ostUrl, [err:the URL names no object key]"},
      {"https://b.example/", "invalid ostUrl, [err:the URL names no object key]"},
      {"httpbin.example/a.png", "invalid ostUrl, [err:the URL names no http or https scheme and host]"},
      {"https:///a.png", "invalid ostUrl, [err:the URL names no http or https scheme and host]"},
  };
  for (const auto& [ost_url, error] : cases) {
    SCOPED_TRACE(ost_url);
    auto target = SplitOstUrl(ost_url);
    ASSERT_FALSE(target.has_value());
    EXPECT_EQ(target.error().text(), error);
  }
}

TEST(LenientUrlTest, AcceptsAndRefusesLikeALenientParser) {
  // Escapes are checked in the path and the fragment but not in the query, so "?q=%zz" passes
  // while "#%zz" fails. In a host even the well-formed %41 is refused. A bad escape is quoted with
  // up to three characters, or as "%2" where the text ends early.
  const std::pair<std::string, std::string> cases[] = {
      // Accepted ("" error).
      {"http://user:p@ss@proxy.example:3128", ""},
      {"http://[::1]:8080", ""},
      {"localhost:8080", ""},  // the scheme "localhost"
      {"https://h/a b/\xe4\xb8\xad?q=%zz", ""},
      {"http://h:", ""},
      // Refused.
      {"127.0.0.1:8080", "parse \"127.0.0.1:8080\": first path segment in URL cannot contain colon"},
      {":8080", "parse \":8080\": missing protocol scheme"},
      {"http://h:8o", "parse \"http://h:8o\": invalid port \":8o\" after host"},
      {"http://[::1", "parse \"http://[::1\": missing ']' in host"},
      {"http://[::1]x", "parse \"http://[::1]x\": invalid port \"x\" after host"},
      {"http://h%41/", "parse \"http://h%41/\": invalid URL escape \"%41\""},
      {"http://h/a%2", "parse \"http://h/a%2\": invalid URL escape \"%2\""},
      {"http://h/#%zz", "parse \"http://h/#%zz\": invalid URL escape \"%zz\""},
      {"http://h{/", "parse \"http://h{/\": invalid character \"{\" in host name"},
      {std::string("http://h/\x7f"), "parse \"http://h/\\x7f\": net/url: invalid control character in URL"},
      // User information never shows in the text.
      {"http://us er:secret@h:1", "parse \"http://xxxxx@h:1\": net/url: invalid userinfo"},
      {"us er:secret@h:1", "parse \"xxxxx@h:1\": first path segment in URL cannot contain colon"},
      {"http://u:secret%zz@h:1", "parse \"http://xxxxx@h:1\": invalid URL escape \"%zz\""},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto parsed = ParseUrl(text);
    // An empty expected text means that the URL must parse.
    if (error.empty()) {
      EXPECT_TRUE(parsed.has_value()) << parsed.error().text();
    } else {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error().text(), error);
    }
  }
  // The last "@" ends the user information, so the password may hold one itself: "user:p@ss" is
  // cut off and the host is "proxy.example:3128", with its port.
  auto proxy = ParseUrl("http://user:p@ss@proxy.example:3128/x");
  ASSERT_TRUE(proxy.has_value());
  EXPECT_EQ(proxy->scheme, "http");
  EXPECT_EQ(proxy->host, "proxy.example:3128");
  EXPECT_TRUE(proxy->has_user);
}

TEST(BuildProTransportTest, UnparsableAddressPrintsAndFails) {
  testing_support::ConsoleCapture capture(1);
  auto transport = BuildProTransport("127.0.0.1:8080");
  auto hidden = BuildProTransport("http://user:top secret@127.0.0.1:1");
  // The capture ends before the assertions, so the text holds the output of both calls and no
  // failure message gets mixed into it.
  std::string console = capture.Finish();
  ASSERT_FALSE(transport.has_value());
  EXPECT_EQ(transport.error().text(),
            "parse \"127.0.0.1:8080\": first path segment in URL cannot contain colon");
  // The blank in "top secret" makes the user information invalid. The printed text must show
  // "xxxxx" in place of user and password.
  ASSERT_FALSE(hidden.has_value());
  // Each failed call prints one line: the parse error that it also returns, with "url.Parse error
  // " in front.
  EXPECT_EQ(console,
            "url.Parse error parse \"127.0.0.1:8080\": first path segment in URL cannot contain "
            "colon\nurl.Parse error parse \"http://xxxxx@127.0.0.1:1\": net/url: invalid userinfo\n");
}

TEST(BuildProTransportTest, AddressWithoutUsableSchemeFailsEachRequest) {
  // This text parses, with "localhost" taken as the scheme, so building the transport succeeds and
  // the unusable proxy address shows up on the first request.
  auto transport = BuildProTransport("localhost:8080");
  ASSERT_TRUE(transport.has_value()) << transport.error().text();
  storeclient::HttpRequest head;
  head.method = "HEAD";
  head.url = "https://b.example/k?sign=secret";
  auto reply = (*transport)->RoundTrip(head);
  ASSERT_FALSE(reply.has_value());
  // The URL in the message ends before the query, which keeps the signature out of error texts.
  EXPECT_EQ(reply.error().text(), "Head \"https://b.example/k\": proxyconnect: unsupported proxy address");
}

TEST(DumpReplyTest, OneLineWithEveryField) {
  storeclient::HttpReply reply;
  reply.status = 403;
  reply.status_text = "403 Forbidden";
  // The names are given in mixed spellings on purpose. The dump writes them in one canonical form,
  // so the two request id headers fall under one name with their values in the order added, [r1
  // r2].
  reply.headers.Add("content-type", "application/xml");
  reply.headers.Add("x-ost-request-id", "r1");
  reply.headers.Add("X-Ost-Request-Id", "r2");
  reply.content_length = 120;
  std::string dump = DumpReply(reply, &reply);
  // regex_match must cover the whole dump, so an extra or moved field fails the test. Body and
  // Request are printed as addresses, which differ from run to run, so the pattern takes any hex
  // number there.
  EXPECT_TRUE(std::regex_match(
      dump, std::regex(R"(&\{Status:403 Forbidden StatusCode:403 Proto:HTTP/1.1 ProtoMajor:1 )"
                       R"(ProtoMinor:1 Header:map\[Content-Type:\[application/xml\] )"
                       R"(X-Ost-Request-Id:\[r1 r2\]\] Body:0x[0-9a-f]+ ContentLength:120 )"
                       R"(TransferEncoding:\[\] Close:false Uncompressed:false Trailer:map\[\] )"
                       R"(Request:0x[0-9a-f]+ TLS:<nil>\})")))
      << dump;
  EXPECT_EQ(dump.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace service
