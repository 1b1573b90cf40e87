// POST /createMnemonic and POST /deriveKeyPair through the real server.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "encoding/hex.h"
#include "integration/console_capture.h"
#include "integration/test_server.h"
#include "keykit/keytext/key_text.h"
#include "keykit/mnemonics/wordlists/english.h"

namespace {

using testing_support::ConsoleCapture;
using testing_support::HttpReply;
using testing_support::SendRequest;
using testing_support::TestServer;

constexpr std::string_view kMnemonic =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "ability";

// The private scalar of 66/0/0/0/0 below kMnemonic's master key (pinned in keykit's golden
// vectors).
constexpr std::string_view kChildZeroScalar =
    "63948d4bfb5e2e550529a6048908dfcb17dc76618edcf6a862df39ac5b6e4bd3";

const std::regex kPairShape(
    R"re(\{"err":"","priKey":"-----BEGIN PRIVATE KEY-----\\n[^"]+-----END PRIVATE KEY-----\\n","pubKey":"-----BEGIN PUBLIC KEY-----\\n[^"]+-----END PUBLIC KEY-----\\n"\})re");

// Undoes the JSON escaping of a PEM text (only \n occurs in one).
std::string Unescape(std::string text) {
  for (std::size_t at = 0; (at = text.find("\\n", at)) != std::string::npos; ++at) {
    text.replace(at, 2, "\n");
  }
  return text;
}

// The "priKey" text of a successful envelope.
std::string PriKeyOf(const std::string& body) {
  const std::string start = R"("priKey":")";
  const auto from = body.find(start);
  if (from == std::string::npos) return {};
  const auto to = body.find('"', from + start.size());
  return Unescape(body.substr(from + start.size(), to - from - start.size()));
}

class KeyPairRoutesTest : public ::testing::Test {
 protected:
  base::Result<HttpReply> Json(std::string_view path, std::string_view body) {
    return SendRequest(server_.port(), "POST", path, body, {{"Content-Type", "application/json"}});
  }

  // The reply body of /deriveKeyPair for a JSON body; fails the test on transport errors.
  std::string Derive(std::string_view body) {
    auto reply = Json("/deriveKeyPair", body);
    EXPECT_TRUE(reply.has_value());
    if (!reply.has_value()) return {};
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->Header("Content-Type"), "application/json; charset=utf-8");
    return reply->body;
  }

  TestServer server_;
};

TEST_F(KeyPairRoutesTest, CreateMnemonicIgnoresTheBody) {
  const auto& list = keykit::mnemonics::wordlists::English();
  const std::set<std::string_view> known(list.begin(), list.end());
  const std::regex shape(R"re(\{"err":"","mnemonic":"([a-z]+( [a-z]+){11})"\})re");
  std::set<std::string> seen;
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"", ""}, {"application/json", "{not json"}, {"application/x-www-form-urlencoded", "a=%zz"}};
  for (const auto& [type, body] : bodies) {
    SCOPED_TRACE(type + " " + body);
    std::vector<web::Header> headers;
    if (!type.empty()) headers.push_back({"Content-Type", type});
    auto reply = SendRequest(server_.port(), "POST", "/createMnemonic", body, headers);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(reply->body, match, shape)) << reply->body;
    std::istringstream words(match[1].str());
    for (std::string word; words >> word;) EXPECT_TRUE(known.contains(word)) << word;
    seen.insert(match[1].str());
    // The sentence is a usable mnemonic.
    EXPECT_TRUE(std::regex_match(Derive(R"({"mnemonic":")" + match[1].str() + R"("})"), kPairShape));
  }
  EXPECT_EQ(seen.size(), bodies.size());
}

TEST_F(KeyPairRoutesTest, DeriveKeyPairGivesTheDerivedKey) {
  const std::string body = Derive(R"({"mnemonic":")" + std::string(kMnemonic) + R"(","index":0})");
  ASSERT_TRUE(std::regex_match(body, kPairShape)) << body;
  const std::string pem = PriKeyOf(body);
  auto key = keykit::keytext::ParsePrivateKey(base::AsBytes(pem), std::nullopt);
  ASSERT_TRUE(key.has_value()) << key.error().text();
  EXPECT_EQ(encoding::HexEncode(key->d()), kChildZeroScalar);
  EXPECT_FALSE(key->chain_code().has_value());  // pruned texts carry no chain code
}

TEST_F(KeyPairRoutesTest, IndexIsTakenModulo2To32) {
  const std::string m = R"({"mnemonic":")" + std::string(kMnemonic) + R"(")";
  const std::string zero = Derive(m + R"(,"index":0})");
  ASSERT_TRUE(std::regex_match(zero, kPairShape)) << zero;
  EXPECT_EQ(Derive(m + "}"), zero);
  EXPECT_EQ(Derive(m + R"(,"index":0})"), zero);
  EXPECT_EQ(Derive(m + R"(,"index":4294967296})"), zero);
  EXPECT_EQ(Derive(m + R"(,"index":-1})"), Derive(m + R"(,"index":4294967295})"));
  const std::string normal = Derive(m + R"(,"index":2147483647})");
  const std::string hardened = Derive(m + R"(,"index":2147483648})");
  EXPECT_TRUE(std::regex_match(normal, kPairShape)) << normal;
  EXPECT_TRUE(std::regex_match(hardened, kPairShape)) << hardened;
  EXPECT_NE(normal, hardened);
  EXPECT_NE(normal, zero);
}

TEST_F(KeyPairRoutesTest, AnyMnemonicTextIsTakenAsItIs) {
  const std::string base = Derive(R"({"mnemonic":")" + std::string(kMnemonic) + R"("})");
  const std::vector<std::string> others = {std::string(kMnemonic) + " ", "Abandon" +
                                           std::string(kMnemonic.substr(7)), "one"};
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    const std::string body = Derive(R"({"mnemonic":")" + other + R"("})");
    EXPECT_TRUE(std::regex_match(body, kPairShape)) << body;
    EXPECT_NE(body, base);
  }
  // A form body binds the same fields by their own names.
  auto form = SendRequest(server_.port(), "POST", "/deriveKeyPair",
                          "Mnemonic=one&Index=7", {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_TRUE(form.has_value()) << form.error().text();
  EXPECT_EQ(form->body, Derive(R"({"mnemonic":"one","index":7})"));
}

TEST_F(KeyPairRoutesTest, BindingFailuresReplyWithErrAlone) {
  const std::string required =
      "Key: 'DeriveKeyPairReq.Mnemonic' Error:Field validation for 'Mnemonic' failed on the "
      "'required' tag";
  struct Case {
    std::string body;
    std::string err;  // empty: any decoder text
  };
  const std::vector<Case> cases = {
      {R"({"index":1})", required},
      {R"({"mnemonic":"","index":1})", required},
      {R"({"mnemonic":null})", required},
      {R"({"mnemonic":"one","index":"1"})", ""},
      {R"({"mnemonic":"one","index":1.5})", ""},
      {R"({"mnemonic":"one","index":9223372036854775808})", ""},
  };
  const std::regex err_only(R"re(\{"err":"[^"]+"\})re");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ConsoleCapture out(1);
    auto reply = Json("/deriveKeyPair", c.body);
    const std::string console = out.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    EXPECT_TRUE(std::regex_match(reply->body, err_only)) << reply->body;
    if (!c.err.empty()) {
      EXPECT_EQ(reply->body, R"({"err":")" + c.err + R"("})");
    }
    EXPECT_TRUE(console.starts_with("DeriveKeyPair ShouldBind err ")) << console;
  }
}

TEST_F(KeyPairRoutesTest, OnlyPostIsRouted) {
  for (const char* path : {"/createMnemonic", "/deriveKeyPair"}) {
    auto reply = SendRequest(server_.port(), "GET", path);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 404) << path;
  }
}

}  // namespace
