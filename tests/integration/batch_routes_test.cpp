// The signing options and POST /signBatch and /verifyBatch through the real server: each
// item of a batch is answered exactly as its single route answers it sent alone.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cctype>
#include <string>
#include <vector>

#include "integration/console_capture.h"
#include "integration/test_server.h"
#include "keykit/hdkey/keys.h"
#include "keykit/keytext/key_text.h"

namespace {

namespace json = boost::json;
using testing_support::ConsoleCapture;
using testing_support::PercentEncoded;
using testing_support::SendRequest;
using testing_support::TestServer;

keykit::hdkey::PrivateKey KeyOf(std::uint8_t last_byte) {
  keykit::curve::U256 d{};
  d[0] = 0x39;
  d[31] = last_byte;
  return keykit::hdkey::PrivateKey(d, std::nullopt);
}

class BatchRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keykit::hdkey::PrivateKey key = KeyOf(7);
    pri_ = std::string(keykit::keytext::GetPrunedPEM(key, std::nullopt)->text());
    pub_ = keykit::keytext::GetPrunedPEM(key.GetPublicKey());
  }

  // The reply body to `body` sent as JSON; fails the test on transport errors.
  std::string Post(std::string_view path, std::string_view body,
                   std::string_view content_type = "application/json") {
    auto reply = SendRequest(server_.port(), "POST", path, body,
                             {{"Content-Type", std::string(content_type)}});
    EXPECT_TRUE(reply.has_value()) << reply.error().text();
    if (!reply.has_value()) return {};
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->Header("Content-Type"), "application/json; charset=utf-8");
    return reply->body;
  }

  // The batch's "results", checked to hold one entry per item.
  json::array Results(std::string_view path, const json::array& items) {
    const std::string body = Post(path, json::serialize(json::object{{"items", items}}));
    json::value reply = json::parse(body);
    EXPECT_EQ(reply.at("err"), "") << body;
    json::array results = reply.at("results").as_array();
    EXPECT_EQ(results.size(), items.size());
    return results;
  }

  // Several threads on any machine, so that the items are shared among them.
  TestServer server_{{}, {.pools = {.cpu_threads = 4}}};
  std::string pri_, pub_;
};

TEST_F(BatchRoutesTest, OptionsBindFromJsonAndForms) {
  const json::value signed_json =
      json::parse(Post("/signByPriKey", json::serialize(json::object{{"priKey", pri_},
                                                                     {"data", "aGVsbG8="},
                                                                     {"dataEncoding", "base64"},
                                                                     {"signatureFormat", "raw"},
                                                                     {"userId", "ALICE"}})));
  const std::string raw(signed_json.at("signedData").as_string());
  ASSERT_EQ(raw.size(), 128u) << raw;
  const std::string form = "PubKey=" + PercentEncoded(pub_) + "&SignedData=" + raw +
                           "&Data=68656c6c6f&DataEncoding=hex&SignatureFormat=raw&UserId=ALICE";
  EXPECT_EQ(Post("/verifyByPubKey", form, "application/x-www-form-urlencoded"),
            R"({"err":"","isValid":true})");
  EXPECT_EQ(Post("/verifyByPubKey", form + "&Prehashed=yes", "application/x-www-form-urlencoded"),
            R"({"err":"parsing \"yes\": invalid syntax"})");
  EXPECT_EQ(
      Post("/verifyByPubKey", json::serialize(json::object{{"pubKey", pub_},
                                                           {"signedData", raw},
                                                           {"data", "hello"},
                                                           {"signatureFormat", "raw"},
                                                           {"userId", "ALICE"},
                                                           {"prehashed", "true"}})),
      R"({"err":"json: cannot unmarshal string into field VerifyByPubKeyReq.prehashed of type bool"})");
}

TEST_F(BatchRoutesTest, EachItemIsAnsweredAsItsSingleRouteAnswersIt) {
  const json::array sign_items = {
      json::object{{"priKey", pri_}, {"data", "hello"}},
      json::object{{"priKey", pri_},
                   {"data", "68656c6c6f"},
                   {"dataEncoding", "hex"},
                   {"signatureFormat", "raw"},
                   {"userId", "ALICE"}},
      json::object{{"priKey", "hello"}, {"data", "hello"}},
      json::object{{"data", "hello"}},
      json::object{{"priKey", pri_}, {"data", "hello"}, {"signatureFormat", "pem"}},
      json::object{{"priKey", pri_}, {"data", "hello"}, {"prehashed", 1}},
      json::value(5),
      json::value(nullptr),
  };
  ConsoleCapture out(1);
  const json::array signed_items = Results("/signBatch", sign_items);
  const std::string console = out.Finish();
  EXPECT_EQ(console.find(" err "), std::string::npos) << "failing items print nothing: " << console;
  ASSERT_EQ(signed_items.size(), sign_items.size());

  json::array verify_items;
  for (std::size_t i = 0; i < sign_items.size(); ++i) {
    SCOPED_TRACE(json::serialize(sign_items[i]));
    const json::value alone = json::parse(Post("/signByPriKey", json::serialize(sign_items[i])));
    if (alone.at("err") != "") {
      EXPECT_EQ(signed_items[i], alone) << "a failure is the single route's envelope";
      continue;
    }
    // Signatures are randomised: a success has the single route's shape, and verifies.
    EXPECT_EQ(signed_items[i].as_object().size(), 2u);
    EXPECT_EQ(signed_items[i].at("err"), "");
    json::object verify = sign_items[i].as_object();
    verify.erase("priKey");
    verify["pubKey"] = pub_;
    verify["signedData"] = signed_items[i].at("signedData");
    verify_items.push_back(verify);
  }
  ASSERT_EQ(verify_items.size(), 2u);
  // A bad signature, a bad raw length, a wrong user id, and an item without a key.
  json::object tampered = verify_items[0].as_object();
  tampered["signedData"] = "00";
  verify_items.push_back(tampered);
  json::object short_raw = verify_items[1].as_object();
  short_raw["signedData"] = "00";
  verify_items.push_back(short_raw);
  json::object other_id = verify_items[1].as_object();
  other_id["userId"] = "BOB";
  verify_items.push_back(other_id);
  verify_items.push_back(json::object{{"signedData", "00"}, {"data", "x"}});

  const json::array verified = Results("/verifyBatch", verify_items);
  ASSERT_EQ(verified.size(), verify_items.size());
  for (std::size_t i = 0; i < verify_items.size(); ++i) {
    SCOPED_TRACE(json::serialize(verify_items[i]));
    EXPECT_EQ(verified[i], json::parse(Post("/verifyByPubKey", json::serialize(verify_items[i]))));
  }
  EXPECT_EQ(verified[0], json::parse(R"({"err":"","isValid":true})"));
  EXPECT_EQ(verified[1], json::parse(R"({"err":"","isValid":true})"));
  EXPECT_EQ(verified[4], json::parse(R"({"err":"","isValid":false})"));
}

TEST_F(BatchRoutesTest, ResultsAreTheSingleRepliesByteForByte) {
  // Items whose replies are fixed: failures, each in the single route's exact bytes.
  const std::string items[] = {R"({"priKey":"hello","data":"x"})", R"({"priKey":"x"})", R"("x")",
                               R"({"priKey":"x","data":"x","signatureFormat":"<b>"})"};
  std::string want = R"({"err":"","results":[)";
  std::string body = R"({"items":[)";
  for (const std::string& item : items) {
    if (body.back() != '[') {
      want += ',';
      body += ',';
    }
    want += Post("/signByPriKey", item);
    body += item;
  }
  EXPECT_EQ(Post("/signBatch", body + "]}"), want + "]}");
  EXPECT_NE(want.find(R"(\"\u003cb\u003e\")"), std::string::npos) << "escaped as every reply is";
}

TEST_F(BatchRoutesTest, WholeRequestFailures) {
  std::string thousand = R"({"items":[)";
  for (int i = 0; i < 1001; ++i) thousand += i == 0 ? "{}" : ",{}";
  thousand += "]}";
  const struct {
    std::string path;
    std::string body;
    std::string content_type;
    std::string reply;
    std::string console;
  } cases[] = {
      {"/signBatch", "{}", "application/json",
       R"({"err":"Key: 'SignBatchReq.Items' Error:Field validation for 'Items' failed on the 'required' tag"})",
       "SignBatch ShouldBind err Key: 'SignBatchReq.Items'"},
      {"/verifyBatch", R"({"items":null})", "application/json",
       R"({"err":"Key: 'VerifyBatchReq.Items' Error:Field validation for 'Items' failed on the 'required' tag"})",
       "VerifyBatch ShouldBind err Key: 'VerifyBatchReq.Items'"},
      {"/signBatch", R"({"items":{}})", "application/json",
       R"({"err":"json: cannot unmarshal object into field SignBatchReq.items of type array"})",
       "SignBatch ShouldBind err json: cannot unmarshal object"},
      {"/signBatch", "Items=x", "application/x-www-form-urlencoded",
       R"({"err":"Key: 'SignBatchReq.Items' Error:Field validation for 'Items' failed on the 'required' tag"})",
       "SignBatch ShouldBind err "},
      {"/signBatch", R"({"items":[]})", "application/json",
       R"({"err":"items must hold 1 to 1000 entries, got 0"})",
       "SignBatch err items must hold 1 to 1000 entries, got 0"},
      {"/verifyBatch", thousand, "application/json",
       R"({"err":"items must hold 1 to 1000 entries, got 1001"})",
       "VerifyBatch err items must hold 1 to 1000 entries, got 1001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.substr(0, 40));
    ConsoleCapture out(1);
    const std::string reply = Post(c.path, c.body, c.content_type);
    const std::string console = out.Finish();
    EXPECT_EQ(reply, c.reply);
    EXPECT_TRUE(console.starts_with(c.console)) << console;
  }
}

TEST_F(BatchRoutesTest, AThousandItemsAreServed) {
  json::array items;
  for (int i = 0; i < 1000; ++i)
    items.push_back(json::object{{"priKey", pri_}, {"data", std::to_string(i)}});
  const json::array results = Results("/signBatch", items);
  for (const json::value& result : results) EXPECT_EQ(result.at("err"), "");
}

}  // namespace
