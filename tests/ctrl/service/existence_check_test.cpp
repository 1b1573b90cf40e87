// The existence check's proxy transport (parse errors, unusable addresses) and the
// one-line reply dump of "head file failed, resp: ...".
#include "ctrl/service/existence_check.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "ctrl/service/reply_dump.h"
#include "integration/console_capture.h"

namespace service {
namespace {

// Both failures share one capture, so the expected console text is two lines in call order. The
// first address fails for want of a scheme, the second for the space in its password, and the user
// information is printed as `xxxxx`.
TEST(BuildProTransportTest, UnparsableAddressPrintsAndFails) {
  testing_support::ConsoleCapture capture(1);
  auto transport = BuildProTransport("127.0.0.1:8080", web::RequestConsole());
  auto hidden = BuildProTransport("http://user:top secret@127.0.0.1:1", web::RequestConsole());
  std::string console = capture.Finish();
  ASSERT_FALSE(transport.has_value());
  // The returned error is the bare parse text; the "url.Parse error" prefix appears only on the
  // console.
  EXPECT_EQ(transport.error().text(),
            "parse \"127.0.0.1:8080\": first path segment in URL cannot contain colon");
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(console,
            "url.Parse error parse \"127.0.0.1:8080\": first path segment in URL cannot contain "
            "colon\nurl.Parse error parse \"http://xxxxx@127.0.0.1:1\": net/url: invalid userinfo\n");
}

// With a request's id, method and path, the console writes a JSON object instead of a plain line.
// The time varies, so the pattern takes any non-empty text there, and the quotes around the
// address must arrive escaped by a backslash. regex_match has to cover the whole output, so a
// second line would fail the test.
TEST(BuildProTransportTest, JsonConsoleTiesTheLineToItsRequest) {
  testing_support::ConsoleCapture capture(1);
  auto transport = BuildProTransport("127.0.0.1:8080", web::RequestConsole("id-7", "POST", "/uploadToOst/proxy"));
  std::string console = capture.Finish();
  ASSERT_FALSE(transport.has_value());
  EXPECT_TRUE(std::regex_match(
      console, std::regex(R"(\{"time":"[^"]+","request_id":"id-7","method":"POST","path":"/uploadToOst/proxy",)"
                          R"("text":"url.Parse error parse \\"127.0.0.1:8080\\": first path segment in URL )"
                          R"(cannot contain colon"\}\n)")))
      << console;
}

// "localhost:8080" parses as a URL whose scheme is "localhost", so building the transport succeeds
// and the failure comes only from RoundTrip. The error names the URL without its query, which
// keeps the `sign` value out of the text.
TEST(BuildProTransportTest, AddressWithoutUsableSchemeFailsEachRequest) {
  auto transport = BuildProTransport("localhost:8080", web::RequestConsole());
  ASSERT_TRUE(transport.has_value()) << transport.error().text();
  storeclient::HttpRequest head;
  head.method = "HEAD";
  head.url = "https://b.example/k?sign=secret";
  auto reply = (*transport)->RoundTrip(head);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().text(), "Head \"https://b.example/k\": proxyconnect: unsupported proxy address");
}

TEST(DumpReplyTest, OneLineWithEveryField) {
  storeclient::HttpReply reply;
  reply.status = 403;
  reply.status_text = "403 Forbidden";
  reply.headers.Add("content-type", "application/xml");
  reply.headers.Add("x-ost-request-id", "r1");
  // Same name as the line above in another case: the dump must merge the two into one entry with
  // the values in the order added, `[r1 r2]`.
  reply.headers.Add("X-Ost-Request-Id", "r2");
  reply.content_length = 120;
  std::string dump = DumpReply(reply, &reply);
  // The body and request are shown as addresses, which differ between runs, so any hex digits
  // match.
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
