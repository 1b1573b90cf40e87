// The existence check's proxy transport (parse errors, unusable addresses) and the
// one-line reply dump of "head file failed, resp: ...".
#include "ctrl/service/existence_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "ctrl/service/errors.h"
#include "ctrl/service/reply_dump.h"
#include "integration/console_capture.h"
#include "storeclient/store_xml.h"

namespace ctrl::service {
namespace {

// Both calls finish before the capture ends, so `console` holds their lines in call order. The
// first address fails because its first segment has a colon and no scheme comes before it, the
// second because of the space in its user information.
TEST(BuildProTransportTest, UnparsableAddressPrintsAndFails) {
  testing_support::ConsoleCapture capture(1);
  auto transport = BuildProTransport("127.0.0.1:8080", web::RequestConsole());
  auto hidden = BuildProTransport("http://user:top secret@127.0.0.1:1", web::RequestConsole());
  std::string console = capture.Finish();
  ASSERT_FALSE(transport.has_value());
  EXPECT_EQ(transport.error().text(),
            "parse \"127.0.0.1:8080\": first path segment in URL cannot contain colon");
  ASSERT_FALSE(hidden.has_value());
  // The whole capture is compared, so an extra line fails the test as surely as a changed one.
  // "user:top secret" must come out as "xxxxx": the password may not reach the console even when
  // it is the part that does not parse.
  EXPECT_EQ(
      console,
      "url.Parse error parse \"127.0.0.1:8080\": first path segment in URL cannot contain "
      "colon\nurl.Parse error parse \"http://xxxxx@127.0.0.1:1\": net/url: invalid userinfo\n");
}

TEST(BuildProTransportTest, JsonConsoleTiesTheLineToItsRequest) {
  testing_support::ConsoleCapture capture(1);
  auto transport = BuildProTransport("127.0.0.1:8080",
                                     web::RequestConsole("id-7", "POST", "/uploadToOst/proxy"));
  std::string console = capture.Finish();
  ASSERT_FALSE(transport.has_value());
  // regex_match has to cover the entire output, which pins it to one JSON object and its newline;
  // only the time is left open. In the raw string `\\"` matches a backslash and a quote, the form
  // the address's quotes take inside a JSON string.
  EXPECT_TRUE(std::regex_match(
      console,
      std::regex(
          R"(\{"time":"[^"]+","request_id":"id-7","method":"POST","path":"/uploadToOst/proxy",)"
          R"("text":"url.Parse error parse \\"127.0.0.1:8080\\": first path segment in URL )"
          R"(cannot contain colon"\}\n)")))
      << console;
}

TEST(BuildProTransportTest, AddressWithoutUsableSchemeFailsEachRequest) {
  // This parses, with "localhost" as the scheme, so building the transport succeeds and the bad
  // proxy shows only when a request is sent.
  auto transport = BuildProTransport("localhost:8080", web::RequestConsole());
  ASSERT_TRUE(transport.has_value()) << transport.error().text();
  storeclient::HttpRequest head;
  head.method = "HEAD";
  head.url = "https://b.example/k?sign=secret";
  auto reply = (*transport)->RoundTrip(head);
  ASSERT_FALSE(reply.has_value());
  // The query is gone from the text: `sign=secret` must not travel with the error.
  EXPECT_EQ(reply.error().text(),
            "Head \"https://b.example/k\": proxyconnect: unsupported proxy address");
}

// The request id is added under two spellings, which the dump must merge under one key with the
// values in the order added: [r1 r2].
storeclient::HttpReply Refused() {
  storeclient::HttpReply reply;
  reply.status = 403;
  reply.status_text = "403 Forbidden";
  reply.headers.Add("content-type", "application/xml");
  reply.headers.Add("x-ost-request-id", "r1");
  reply.headers.Add("X-Ost-Request-Id", "r2");
  reply.content_length = 120;
  return reply;
}

// The references are one fixed marker, never an address of the process: two replies at
// different addresses dump the same text.
TEST(DumpReplyTest, OneLineWithEveryFieldAndNoAddress) {
  storeclient::HttpReply reply = Refused();
  const auto other = std::make_unique<storeclient::HttpReply>(Refused());
  other->tls = true;
  // Stops right before the TLS value, the one field in which the two replies differ.
  const std::string fields =
      "&{Status:403 Forbidden StatusCode:403 Proto:HTTP/1.1 ProtoMajor:1 ProtoMinor:1 "
      "Header:map[Content-Type:[application/xml] X-Ost-Request-Id:[r1 r2]] Body:0xc000000000 "
      "ContentLength:120 TransferEncoding:[] Close:false Uncompressed:false Trailer:map[] "
      "Request:0xc000000000 TLS:";
  EXPECT_EQ(DumpReply(reply), fields + "<nil>}");
  EXPECT_EQ(DumpReply(*other), fields + "0xc000000000}");
}

TEST(DumpReplyTest, TheStoresCodeAndMessageFollowWhenItsReplyCarriesThem) {
  const std::string dump = DumpReply(Refused());
  struct Case {
    std::string name;
    std::string body;
    std::string tail;
  };
  // A tail needs an error code: other bodies add nothing, while a code without a message still
  // gives "(Message: )".
  const Case kCases[] = {
      {"no body", "", ""},
      {"no error XML", "<html>denied</html>", ""},
      {"error XML",
       "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>Request has "
       "expired</Message><RequestId>r1</RequestId></Error>",
       ", store: AccessDenied(Message: Request has expired)"},
      {"code alone", "<Error><Code>InvalidAccessKeyId</Code></Error>",
       ", store: InvalidAccessKeyId(Message: )"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errors::HeadRefused(dump, storeclient::ParseErrorBody(c.body)).text(),
              "head file failed, resp: " + dump + c.tail);
  }
}

}  // namespace
}  // namespace ctrl::service
