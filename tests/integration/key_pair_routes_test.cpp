// The mnemonic and key-pair routes through the real server: /createMnemonic, /deriveKeyPair,
// /validateMnemonic and /deriveKeyPairs.
#include <gtest/gtest.h>

#include <boost/json.hpp>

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

  // Several threads on any machine, so that the items are shared among them.
  TestServer server_{{}, {.pools = {.cpu_threads = 4}}};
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
    EXPECT_TRUE(
        std::regex_match(Derive(R"({"mnemonic":")" + match[1].str() + R"("})"), kPairShape));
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
  const std::vector<std::string> others = {std::string(kMnemonic) + " ",
                                           "Abandon" + std::string(kMnemonic.substr(7)), "one"};
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    const std::string body = Derive(R"({"mnemonic":")" + other + R"("})");
    EXPECT_TRUE(std::regex_match(body, kPairShape)) << body;
    EXPECT_NE(body, base);
  }
  // A form body binds the same fields by their own names.
  auto form = SendRequest(server_.port(), "POST", "/deriveKeyPair", "Mnemonic=one&Index=7",
                          {{"Content-Type", "application/x-www-form-urlencoded"}});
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
  for (const char* path :
       {"/createMnemonic", "/deriveKeyPair", "/validateMnemonic", "/deriveKeyPairs"}) {
    auto reply = SendRequest(server_.port(), "GET", path);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 404) << path;
  }
}

TEST_F(KeyPairRoutesTest, CreateMnemonicTakesAStrength) {
  const struct {
    std::string type;
    std::string body;
    std::string reply;  // a regular expression
    std::string console;
  } cases[] = {
      {"application/json", R"({"strength":160})",
       R"(\{"err":"","mnemonic":"[a-z]+( [a-z]+){14}"\})", ""},
      {"application/json", R"({"strength":256})",
       R"(\{"err":"","mnemonic":"[a-z]+( [a-z]+){23}"\})", ""},
      {"application/json", R"({"strength":0})", R"(\{"err":"","mnemonic":"[a-z]+( [a-z]+){11}"\})",
       ""},
      {"application/json", R"({"strength":null})",
       R"(\{"err":"","mnemonic":"[a-z]+( [a-z]+){11}"\})", ""},
      {"application/x-www-form-urlencoded", "Strength=192",
       R"(\{"err":"","mnemonic":"[a-z]+( [a-z]+){17}"\})", ""},
      // A body that cannot be read carries no strength: twelve words, as always.
      {"application/json", R"({"strength":256)", R"(\{"err":"","mnemonic":"[a-z]+( [a-z]+){11}"\})",
       ""},
      {"application/json", R"([{"strength":256}])",
       R"(\{"err":"","mnemonic":"[a-z]+( [a-z]+){11}"\})", ""},
      // A strength that is given must be one of the five.
      {"application/json", R"({"strength":100})",
       R"(\{"err":"strength must be 128, 160, 192, 224 or 256, got 100","mnemonic":""\})",
       "CreateMnemonic err strength must be 128, 160, 192, 224 or 256, got 100"},
      {"application/json", R"({"strength":"256"})",
       R"(\{"err":"json: cannot unmarshal string into field CreateMnemonicReq.strength of type int64","mnemonic":""\})",
       "CreateMnemonic err json: cannot unmarshal string"},
      {"application/x-www-form-urlencoded", "Strength=x",
       R"(\{"err":"parsing \\"x\\": invalid syntax","mnemonic":""\})",
       "CreateMnemonic err parsing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ConsoleCapture out(1);
    auto reply =
        SendRequest(server_.port(), "POST", "/createMnemonic", c.body, {{"Content-Type", c.type}});
    const std::string console = out.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_TRUE(std::regex_match(reply->body, std::regex(c.reply))) << reply->body;
    if (c.console.empty()) {
      EXPECT_TRUE(console.starts_with("[")) << "only the logger's line: " << console;
    } else {
      EXPECT_TRUE(console.starts_with(c.console)) << console;
    }
  }
}

TEST_F(KeyPairRoutesTest, ValidateMnemonicSaysWhatIsWrong) {
  const std::string words = std::string(kMnemonic);
  const struct {
    std::string type;
    std::string body;
    std::string reply;
  } cases[] = {
      {"application/json", R"({"mnemonic":")" + words + R"("})",
       R"({"err":"","problem":"","valid":true})"},
      {"application/x-www-form-urlencoded",
       "Mnemonic=" + std::regex_replace(words, std::regex(" "), "+"),
       R"({"err":"","problem":"","valid":true})"},
      {"application/json", R"({"mnemonic":"abandon"})",
       R"({"err":"","problem":"expected 12, 15, 18, 21 or 24 words, got 1","valid":false})"},
      {"application/json", R"({"mnemonic":")" + words.substr(0, words.size() - 7) + R"(about"})",
       R"({"err":"","problem":"checksum mismatch: a word is wrong or out of order","valid":false})"},
      {"application/json", R"({"mnemonic":"<b> )" + words.substr(8) + R"("})",
       R"({"err":"","problem":"word 1 (\"\u003cb\u003e\") is not in the English word list","valid":false})"},
      {"application/json", R"({})",
       R"({"err":"Key: 'ValidateMnemonicReq.Mnemonic' Error:Field validation for 'Mnemonic' failed on the 'required' tag"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ConsoleCapture out(1);
    auto reply = SendRequest(server_.port(), "POST", "/validateMnemonic", c.body,
                             {{"Content-Type", c.type}});
    const std::string console = out.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, c.reply);
    // An invalid sentence is an answer: only a binding failure prints a line of its own.
    EXPECT_EQ(console.starts_with("ValidateMnemonic ShouldBind err "), c.body == "{}") << console;
  }
}

TEST_F(KeyPairRoutesTest, DeriveKeyPairsEqualsOneCallPerIndex) {
  namespace json = boost::json;
  const std::string m = R"({"mnemonic":")" + std::string(kMnemonic) + R"(")";
  auto reply = Json("/deriveKeyPairs", m + R"(,"from":-2,"count":4})");
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  const json::value range = json::parse(reply->body);
  ASSERT_EQ(range.at("err"), "") << reply->body;
  const json::array& pairs = range.at("keyPairs").as_array();
  ASSERT_EQ(pairs.size(), 4u);
  const std::int64_t indexes[] = {4294967294, 4294967295, 0, 1};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(indexes[i]);
    const json::object& pair = pairs[i].as_object();
    std::vector<std::string_view> keys;
    for (const auto& field : pair) keys.push_back(field.key());
    EXPECT_EQ(keys, (std::vector<std::string_view>{"index", "priKey", "pubKey", "address"}));
    EXPECT_EQ(pair.at("index"), indexes[i]);
    const json::value one =
        json::parse(Derive(m + R"(,"index":)" + std::to_string(indexes[i]) + "}"));
    EXPECT_EQ(pair.at("priKey"), one.at("priKey"));
    EXPECT_EQ(pair.at("pubKey"), one.at("pubKey"));
    auto address =
        Json("/pubKey2Address", json::serialize(json::object{{"pubKey", one.at("pubKey")}}));
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(pair.at("address"), json::parse(address->body).at("address"));
  }

  for (const std::string& count : {std::string("0"), std::string("1001"), std::string("-5")}) {
    SCOPED_TRACE(count);
    ConsoleCapture out(1);
    auto refused = Json("/deriveKeyPairs", m + R"(,"count":)" + count + "}");
    const std::string console = out.Finish();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->body, R"({"err":"count must be 1 to 1000, got )" + count + R"("})");
    EXPECT_TRUE(console.starts_with("DeriveKeyPairs err count must be 1 to 1000, got " + count))
        << console;
  }
  auto missing = Json("/deriveKeyPairs", R"({"count":1})");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(
      missing->body,
      R"({"err":"Key: 'DeriveKeyPairsReq.Mnemonic' Error:Field validation for 'Mnemonic' failed on the 'required' tag"})");
}

}  // namespace
