// POST /sm3Hash and POST /generateApiSign through the real server.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "encoding/hex.h"
#include "integration/console_capture.h"
#include "integration/test_server.h"
#include "keykit/sm3/sm3.h"

namespace {

using testing_support::ConsoleCapture;
using testing_support::SendRequest;
using testing_support::TestServer;

constexpr std::string_view kAbcDigest =
    "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";
constexpr std::string_view kEmptyDigest =
    "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b";

struct Outcome {
  int status = 0;
  std::optional<std::string> content_type;
  std::string body;
  std::string console;
};

class DigestRoutesTest : public ::testing::Test {
 protected:
  // POSTs `body` to `target`; `content_type` is left out when absent.
  Outcome Post(std::string_view target, std::optional<std::string> content_type,
               std::string_view body) {
    std::vector<web::Header> headers;
    if (content_type) headers.push_back({"Content-Type", *content_type});
    ConsoleCapture capture(1);
    auto reply = SendRequest(server_.port(), "POST", target, body, headers);
    std::string console = capture.Finish();
    EXPECT_TRUE(reply.has_value()) << reply.error().text();
    if (!reply.has_value()) return {};
    return {reply->status, reply->Header("Content-Type"), reply->body, console};
  }

  TestServer server_;
};

TEST_F(DigestRoutesTest, SM3HashReplies) {
  const std::string required =
      "Key: 'SM3HashReq.Data' Error:Field validation for 'Data' failed on the 'required' tag";
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string query;
    std::string reply;
    std::string console;  // the handler's line, which the logger's line follows at once
  };
  const std::string abc = R"({"digest":")" + std::string(kAbcDigest) + R"(","err":""})";
  const Case cases[] = {
      {"application/json", R"({"data":"YWJj"})", "", abc, ""},
      {"application/json", R"({"data":[97,98,99]})", "", abc, ""},
      {"application/json; charset=utf-8", R"({"DATA":"YW\r\nJj"})", "", abc, ""},
      {"application/x-www-form-urlencoded", "Data=97&Data=98&Data=99", "", abc, ""},
      {std::nullopt, "", "Data=97&Data=98&Data=99", abc, ""},
      {"multipart/form-data; boundary=XX",
       "--XX\r\nContent-Disposition: form-data; name=\"Data\"\r\n\r\n97\r\n"
       "--XX\r\nContent-Disposition: form-data; name=\"Data\"\r\n\r\n98\r\n"
       "--XX\r\nContent-Disposition: form-data; name=\"Data\"\r\n\r\n99\r\n--XX--\r\n",
       "", abc, ""},
      {"application/json", R"({"data":""})", "",
       R"({"digest":")" + std::string(kEmptyDigest) + R"(","err":""})", ""},
      {"application/json", R"({"data":null})", "", R"({"err":")" + required + R"("})",
       "SM3Hash ShouldBind err " + required},
      {"application/json", R"({})", "", R"({"err":")" + required + R"("})",
       "SM3Hash ShouldBind err " + required},
      {"application/x-www-form-urlencoded", "data=97", "", R"({"err":")" + required + R"("})",
       "SM3Hash ShouldBind err " + required},
      {"application/json", R"({"data":"YW*j"})", "",
       R"({"err":"illegal base64 data at input byte 2"})",
       "SM3Hash ShouldBind err illegal base64 data at input byte 2"},
      {"application/json", "", "", R"({"err":"EOF"})", "SM3Hash ShouldBind err EOF"},
      {"application/json", R"({"data":[300]})", "",
       R"({"err":"json: cannot unmarshal number 300 into field SM3HashReq.data of type uint8"})",
       "SM3Hash ShouldBind err json: cannot unmarshal number 300 into field SM3HashReq.data of type uint8"},
      {"application/json", "<x>", "",
       R"({"err":"invalid character '\u003c' looking for beginning of value"})",
       "SM3Hash ShouldBind err invalid character '<' looking for beginning of value"},
      {"application/json", "%s", "",
       R"({"err":"invalid character '%' looking for beginning of value"})",
       "SM3Hash ShouldBind err invalid character '%' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type.value_or("(none)") + " " + c.body + " ?" + c.query);
    Outcome got =
        Post(c.query.empty() ? "/sm3Hash" : "/sm3Hash?" + c.query, c.content_type, c.body);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(got.body, c.reply);
    EXPECT_TRUE(got.console.starts_with(c.console + "[WALLETD]")) << got.console;
  }
}

TEST_F(DigestRoutesTest, BindingFailureLineRunsIntoTheLoggerLine) {
  Outcome got = Post("/sm3Hash", "application/json", R"({"data":null})");
  EXPECT_TRUE(got.console.ends_with(" | POST     \"/sm3Hash\"\n")) << got.console;
}

// The credential reply, with its fields pulled out.
struct Credential {
  std::string signature;
  std::string time;
  std::int64_t nonce = 0;
};

Credential ParseCredential(const std::string& body) {
  static const std::regex kShape(
      R"re(\{"err":"","signData":\{"Signature":"([0-9a-f]{64})","SignatureTime":"([1-9][0-9]{12})","Nonce":([1-9][0-9]{5})\}\})re");
  std::smatch match;
  EXPECT_TRUE(std::regex_match(body, match, kShape)) << body;
  if (match.empty()) return {};
  return {match[1], match[2], std::stoll(match[3])};
}

std::string ExpectedSignature(std::string_view key, const std::string& text) {
  return encoding::HexEncode(keykit::sm3::Hmac(base::AsBytes(key), base::AsBytes(text)));
}

TEST_F(DigestRoutesTest, GenerateApiSignSignsWhatTheFieldsSelect) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string key;     // the HMAC key expected
    std::string prefix;  // what precedes time&nonce in the signed text
  };
  const Case cases[] = {
      {std::nullopt, "", "", ""},
      {"application/json", R"({})", "", ""},
      {"application/json", R"({"secretId":"id"})", "", ""},
      {"application/json", R"({"secretKey":"k3y"})", "k3y", ""},
      {"application/json", R"({"secretId":"id","secretKey":"k3y"})", "k3y", "id&k3y&"},
      {"application/json", R"({"SECRETID":"id","secretkey":"k3y"})", "k3y", "id&k3y&"},
      {"application/x-www-form-urlencoded", "secretId=i%26d&secretKey=k", "k", "i&d&k&"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    Outcome got = Post("/generateApiSign", c.content_type, c.body);
    auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.content_type, "application/json; charset=utf-8");
    EXPECT_TRUE(got.console.starts_with("[WALLETD]")) << got.console;
    Credential credential = ParseCredential(got.body);
    ASSERT_FALSE(credential.time.empty());
    std::int64_t time = std::stoll(credential.time);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    EXPECT_GE(credential.nonce, 100000);
    EXPECT_LE(credential.nonce, 999999);
    EXPECT_EQ(credential.signature, ExpectedSignature(c.key, c.prefix + credential.time + "&" +
                                                                 std::to_string(credential.nonce)));
  }
}

TEST_F(DigestRoutesTest, GenerateApiSignBindingFailureRepliesErrAlone) {
  Outcome got = Post("/generateApiSign", "application/json", R"({"secretId":1})");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(
      got.body,
      R"({"err":"json: cannot unmarshal number into field GenerateApiSignReq.secretId of type string"})");
  EXPECT_TRUE(got.console.starts_with(
      "GenerateApiSign ShouldBind err json: cannot unmarshal number into field "
      "GenerateApiSignReq.secretId of type string[WALLETD]"))
      << got.console;
}

TEST_F(DigestRoutesTest, GenerateApiSignCallsDifferInNonceAndSignature) {
  Credential a = ParseCredential(Post("/generateApiSign", std::nullopt, "").body);
  Credential b = ParseCredential(Post("/generateApiSign", std::nullopt, "").body);
  Credential c = ParseCredential(Post("/generateApiSign", std::nullopt, "").body);
  // Three equal nonces in a row happen once in 10^11 runs.
  EXPECT_FALSE(a.nonce == b.nonce && b.nonce == c.nonce);
  EXPECT_FALSE(a.signature == b.signature && b.signature == c.signature);
}

TEST_F(DigestRoutesTest, OnlyPostIsRouted) {
  for (std::string_view target : {"/sm3Hash", "/generateApiSign"}) {
    SCOPED_TRACE(target);
    auto reply = SendRequest(server_.port(), "GET", target);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 404);
  }
}

}  // namespace
