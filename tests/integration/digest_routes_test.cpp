// POST /sm3Hash and POST /generateApiSign through the real server.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "integration/console_capture.h"
#include "integration/test_server.h"

namespace {

using testing_support::ConsoleCapture;
using testing_support::SendRequest;
using testing_support::TestServer;

constexpr std::string_view kAbcReply =
    R"({"digest":"66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0","err":""})";

class DigestRoutesTest : public ::testing::Test {
 protected:
  TestServer server_;
};

TEST_F(DigestRoutesTest, SM3HashOfAbcFromEveryBodyKind) {
  struct Case {
    std::string content_type;
    std::string body;
  };
  const Case cases[] = {
      {"application/json", R"({"data":"YWJj"})"},
      {"application/json; charset=utf-8", R"({"data":[97,98,99]})"},
      {"application/x-www-form-urlencoded", "Data=97&Data=98&Data=99"},
      {"multipart/form-data; boundary=XX",
       "--XX\r\nContent-Disposition: form-data; name=\"Data\"\r\n\r\n97\r\n"
       "--XX\r\nContent-Disposition: form-data; name=\"Data\"\r\n\r\n98\r\n"
       "--XX\r\nContent-Disposition: form-data; name=\"Data\"\r\n\r\n99\r\n--XX--\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    auto reply = SendRequest(server_.port(), "POST", "/sm3Hash", c.body, {{"Content-Type", c.content_type}});
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply->body, kAbcReply);
  }
}

TEST_F(DigestRoutesTest, BindingFailureLineRunsIntoTheLoggerLine) {
  ConsoleCapture stdout_capture(1);
  auto reply = SendRequest(server_.port(), "POST", "/sm3Hash", R"({"data":null})",
                           {{"Content-Type", "application/json"}});
  std::string console = stdout_capture.Finish();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  const std::string required =
      "Key: 'SM3HashReq.Data' Error:Field validation for 'Data' failed on the 'required' tag";
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"err":")" + required + R"("})");
  EXPECT_TRUE(console.starts_with("SM3Hash ShouldBind err " + required + "[")) << console;
  EXPECT_TRUE(console.ends_with(" | POST     \"/sm3Hash\"\n")) << console;
}

TEST_F(DigestRoutesTest, GenerateApiSignWithoutABody) {
  auto reply = SendRequest(server_.port(), "POST", "/generateApiSign");
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->Header("Content-Type"), "application/json; charset=utf-8");
  static const std::regex kShape(
      R"re(\{"err":"","signData":\{"Signature":"[0-9a-f]{64}","SignatureTime":"[1-9][0-9]{12}","Nonce":[1-9][0-9]{5}\}\})re");
  EXPECT_TRUE(std::regex_match(reply->body, kShape)) << reply->body;
}

TEST_F(DigestRoutesTest, OnlyPostIsRouted) {
  auto reply = SendRequest(server_.port(), "GET", "/sm3Hash");
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->status, 404);
  reply = SendRequest(server_.port(), "GET", "/generateApiSign");
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->status, 404);
}

}  // namespace
