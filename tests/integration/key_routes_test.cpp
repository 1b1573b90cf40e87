// The key conversion and signature routes through the real server: /priKey2PubKey,
// /pubKey2Address, /priKey2Address, /signByPriKey and /verifyByPubKey.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "integration/console_capture.h"
#include "integration/test_server.h"
#include "keykit/hdkey/keys.h"
#include "keykit/keytext/key_text.h"

namespace {

using testing_support::ConsoleCapture;
using testing_support::HttpReply;
using testing_support::PercentEncoded;
using testing_support::SendRequest;
using testing_support::TestServer;

keykit::hdkey::PrivateKey KeyOf(std::uint8_t last_byte, std::uint8_t first_byte = 0x39) {
  keykit::curve::U256 d{};
  d[0] = first_byte;
  d[31] = last_byte;
  return keykit::hdkey::PrivateKey(d, base::SecretBytes(base::Bytes(32, 0x11)));
}

std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The text under `key` in a flat envelope (JSON escapes of PEM texts undone).
std::string Field(const std::string& body, std::string_view key) {
  const std::string start = "\"" + std::string(key) + "\":\"";
  auto from = body.find(start);
  if (from == std::string::npos) return "<missing>";
  from += start.size();
  std::string out;
  for (std::size_t i = from; i < body.size() && body[i] != '"'; ++i) {
    if (body[i] == '\\' && i + 1 < body.size() && body[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += body[i];
    }
  }
  return out;
}

class KeyRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keykit::hdkey::PrivateKey key = KeyOf(7);
    pri_ = std::string(keykit::keytext::GetPrunedPEM(key, std::nullopt)->text());
    full_pri_ = std::string(keykit::keytext::GetPEM(key, std::nullopt)->text());
    pub_ = keykit::keytext::GetPrunedPEM(key.GetPublicKey());
    full_pub_ = keykit::keytext::GetPEM(key.GetPublicKey());
    address_ = key.GetAddress();
    other_pub_ = keykit::keytext::GetPrunedPEM(KeyOf(8).GetPublicKey());
  }

  // The reply body of a JSON request; fails the test on transport errors.
  std::string Post(std::string_view path, const std::string& json) {
    auto reply =
        SendRequest(server_.port(), "POST", path, json, {{"Content-Type", "application/json"}});
    EXPECT_TRUE(reply.has_value()) << reply.error().text();
    if (!reply.has_value()) return {};
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->Header("Content-Type"), "application/json; charset=utf-8");
    return reply->body;
  }

  std::string Sign(const std::string& pri, std::string_view data) {
    return Post("/signByPriKey",
                R"({"priKey":")" + Escape(pri) + R"(","data":")" + std::string(data) + R"("})");
  }

  std::string Verify(const std::string& pub, std::string_view sig, std::string_view data) {
    return Post("/verifyByPubKey", R"({"pubKey":")" + Escape(pub) + R"(","signedData":")" +
                                       std::string(sig) + R"(","data":")" + std::string(data) +
                                       R"("})");
  }

  TestServer server_;
  std::string pri_, full_pri_, pub_, full_pub_, address_, other_pub_;
};

TEST_F(KeyRoutesTest, ConversionsAgreeAcrossForms) {
  for (const std::string& pri : {pri_, full_pri_}) {
    std::string body = Post("/priKey2PubKey", R"({"pri":")" + Escape(pri) + R"("})");
    EXPECT_EQ(body, R"({"err":"","pub":")" + Escape(pub_) + R"("})");
    body = Post("/priKey2Address", R"({"priKey":")" + Escape(pri) + R"("})");
    EXPECT_EQ(body, R"({"address":")" + address_ + R"(","err":""})");
  }
  for (const std::string& pub : {pub_, full_pub_}) {
    std::string body = Post("/pubKey2Address", R"({"pubKey":")" + Escape(pub) + R"("})");
    EXPECT_EQ(body, R"({"address":")" + address_ + R"(","err":""})");
  }
}

TEST_F(KeyRoutesTest, ConversionFailuresReplyErrAloneAndPrintTheirLine) {
  struct Case {
    std::string_view path;
    std::string body;
    std::string_view want_err;
    std::string_view want_line;
  };
  const Case kCases[] = {
      {"/priKey2PubKey", R"({"pri":"hello"})", "invalid private key PEM",
       "PriKey2PubKey err invalid private key PEM"},
      {"/pubKey2Address", R"({"pubKey":"hello"})", "invalid public key PEM",
       "PubKey2Address err invalid public key PEM"},
      {"/priKey2Address", R"({"priKey":"hello"})", "invalid private key PEM",
       "PriKey2Address err invalid private key PEM"},
      {"/priKey2PubKey", R"({"pri":")" + Escape(pub_) + R"("})",
       "asn1: structure error: tags don't match (expected 0x02, got 0x30)",
       "PriKey2PubKey err asn1: structure error: tags don't match (expected 0x02, got 0x30)"},
      {"/pubKey2Address", R"({"pubKey":")" + Escape(pri_) + R"("})",
       "asn1: structure error: tags don't match (expected 0x30, got 0x02)",
       "PubKey2Address err asn1: structure error: tags don't match (expected 0x30, got 0x02)"},
      {"/priKey2PubKey", R"({"pri":""})",
       "Key: 'PriKey2PubKeyReq.Pri' Error:Field validation for 'Pri' failed on the 'required' tag",
       "PriKey2PubKey ShouldBind err Key: 'PriKey2PubKeyReq.Pri' Error:Field validation for 'Pri' failed on the 'required' tag"},
      {"/signByPriKey", R"({"priKey":"x","data":""})",
       "Key: 'SignByPriKeyReq.Data' Error:Field validation for 'Data' failed on the 'required' tag",
       "SignByPriKey ShouldBind err Key: 'SignByPriKeyReq.Data' Error:Field validation for 'Data' failed on the 'required' tag"},
      {"/signByPriKey", R"({"priKey":"hello","data":"x"})", "invalid private key PEM",
       "SignByPriKey err invalid private key PEM"},
      {"/verifyByPubKey", R"({})",
       "Key: 'VerifyByPubKeyReq.PubKey' Error:Field validation for 'PubKey' failed on the 'required' tag\\n"
       "Key: 'VerifyByPubKeyReq.SignedData' Error:Field validation for 'SignedData' failed on the 'required' tag\\n"
       "Key: 'VerifyByPubKeyReq.Data' Error:Field validation for 'Data' failed on the 'required' tag",
       "VerifyByPubKey ShouldBind err Key: 'VerifyByPubKeyReq.PubKey'"},
      {"/verifyByPubKey", R"({"pubKey":"hello","signedData":"00","data":"x"})",
       "invalid public key PEM", "VerifyByPubKey err invalid public key PEM"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    ConsoleCapture capture(1);
    std::string body = Post(c.path, c.body);
    std::string console = capture.Finish();
    EXPECT_EQ(body, R"({"err":")" + std::string(c.want_err) + R"("})");
    EXPECT_TRUE(console.starts_with(c.want_line)) << console;
  }
}

TEST_F(KeyRoutesTest, FormBodiesUseTheFieldNames) {
  auto form = [&](std::string_view path, std::string body) {
    auto reply = SendRequest(server_.port(), "POST", path, body,
                             {{"Content-Type", "application/x-www-form-urlencoded"}});
    EXPECT_TRUE(reply.has_value());
    return reply.has_value() ? reply->body : std::string();
  };
  EXPECT_EQ(
      form("/pubKey2Address", "pubKey=x"),
      R"({"err":"Key: 'PubKey2AddressReq.PubKey' Error:Field validation for 'PubKey' failed on the 'required' tag"})");
  EXPECT_EQ(form("/pubKey2Address", "PubKey=hello"), R"({"err":"invalid public key PEM"})");
}

TEST_F(KeyRoutesTest, SignaturesVerify) {
  std::string signed_body = Sign(pri_, "hello");
  std::string sig = Field(signed_body, "signedData");
  ASSERT_EQ(signed_body, R"({"err":"","signedData":")" + sig + R"("})");
  EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::string second = Field(Sign(full_pri_, "hello"), "signedData");
  EXPECT_NE(sig, second);

  std::string upper = sig;
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::string odd = sig.substr(0, sig.size() - 1);
  std::string with_g = sig;
  with_g[3] = 'g';
  struct Case {
    std::string_view name;
    std::string pub;
    std::string sig;
    std::string_view data;
    std::string_view want;
  };
  const Case kCases[] = {
      {"as signed", pub_, sig, "hello", R"({"err":"","isValid":true})"},
      {"second signature, full public key", full_pub_, second, "hello",
       R"({"err":"","isValid":true})"},
      {"upper-case hex", pub_, upper, "hello", R"({"err":"","isValid":true})"},
      {"extra hex after the DER", pub_, sig + "00ff", "hello", R"({"err":"","isValid":true})"},
      {"other data", pub_, sig, "hellp", R"({"err":"","isValid":false})"},
      {"other key", other_pub_, sig, "hello", R"({"err":"","isValid":false})"},
      {"odd length", pub_, odd, "hello", R"({"err":"encoding/hex: odd length hex string"})"},
      {"invalid digit wins over odd length", pub_, with_g.substr(0, with_g.size() - 1), "hello",
       R"({"err":"encoding/hex: invalid byte: U+0067 'g'"})"},
      {"valid hex, not DER", pub_, "00", "hello",
       R"j({"err":"asn1: structure error: tags don't match (expected 0x30, got 0x00)"})j"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Verify(c.pub, c.sig, c.data), c.want);
  }
  // One space is a text like any other.
  std::string space_sig = Field(Sign(pri_, " "), "signedData");
  EXPECT_EQ(Verify(pub_, space_sig, " "), R"({"err":"","isValid":true})");
}

TEST_F(KeyRoutesTest, KeyOfOrderMinusOneFailsToSignWithAClearError) {
  keykit::curve::U256 n_minus_1 = keykit::curve::Order();
  n_minus_1[31] -= 1;
  std::string pri(keykit::keytext::GetPrunedPEM(keykit::hdkey::PrivateKey(n_minus_1, std::nullopt),
                                                std::nullopt)
                      ->text());
  ConsoleCapture capture(1);
  std::string body = Sign(pri, "hello");
  std::string console = capture.Finish();
  EXPECT_EQ(body, R"({"err":"sm2: private key cannot sign"})");
  EXPECT_TRUE(console.starts_with("SignByPriKey err sm2: private key cannot sign")) << console;
  // The same key converts fine.
  EXPECT_NE(Post("/priKey2Address", R"({"priKey":")" + Escape(pri) + R"("})").find(R"("err":"")"),
            std::string::npos);
}

// Key routes bind fields from the query too: the console line keeps the query but shows
// the values of secret-bearing fields as the mask, whatever the letter case of the key.
TEST_F(KeyRoutesTest, SecretQueryValuesAreMaskedInTheConsoleLine) {
  const std::string pri = PercentEncoded(pri_);
  struct Case {
    std::string target;
    std::string want_quoted;  // the line's target
  };
  const Case kCases[] = {
      {"/signByPriKey?PriKey=" + pri + "&Data=aGVsbG8%3D",
       R"("/signByPriKey?PriKey=***&Data=aGVsbG8%3D")"},
      {"/priKey2PubKey?pri=" + pri + "&x=%22", R"("/priKey2PubKey?pri=***&x=%22")"},
      {"/deriveKeyPair?MNEMONIC=abandon+abandon&Index=2",
       R"("/deriveKeyPair?MNEMONIC=***&Index=2")"},
      {"/priKey2Address?Pri%4Bey=" + pri + "&q=\\", R"("/priKey2Address?Pri%4Bey=***&q=\\")"},
      {"/deriveAddresses?accountkey=smpub6&From=1", R"("/deriveAddresses?accountkey=***&From=1")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    ConsoleCapture capture(1);
    auto reply = SendRequest(server_.port(), "POST", c.target);
    std::string console = capture.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    EXPECT_NE(console.find(" | POST     " + c.want_quoted + "\n"), std::string::npos) << console;
    EXPECT_EQ(console.find("MIG"), std::string::npos) << console;  // no part of the key text
  }
  // The key was bound from the query: the signature verifies.
  auto signed_reply =
      SendRequest(server_.port(), "POST", "/signByPriKey?PriKey=" + pri + "&Data=aGVsbG8%3D");
  ASSERT_TRUE(signed_reply.has_value()) << signed_reply.error().text();
  EXPECT_EQ(Verify(pub_, Field(signed_reply->body, "signedData"), "aGVsbG8="),
            R"({"err":"","isValid":true})");
}

}  // namespace

// A value no option takes comes back as its first 32 bytes: the reply and the console line
// stay short whatever its length, and a short value reads as it always has.
TEST_F(KeyRoutesTest, RefusedValuesAreQuotedAsAShortPrefix) {
  const std::string huge(8u << 20, 'x');
  const std::string prefix(32, 'x');
  const std::string sign = R"({"priKey":")" + Escape(pri_) + R"(","data":"aa",)";
  const std::string verify =
      R"({"pubKey":")" + Escape(pub_) + R"(","signedData":"00","data":"aa",)";
  struct Case {
    std::string name;
    std::string path;
    std::string body;
    std::string content_type;
    std::string want_err;
  };
  const Case kCases[] = {
      {"short signatureFormat", "/signByPriKey", sign + R"("signatureFormat":"pem"})",
       "application/json", R"(signatureFormat must be der or raw, got \"pem\")"},
      {"signatureFormat of exactly 32 bytes", "/signByPriKey",
       sign + R"("signatureFormat":")" + prefix + R"("})", "application/json",
       R"(signatureFormat must be der or raw, got \")" + prefix + R"(\")"},
      {"8 MiB signatureFormat", "/signByPriKey", sign + R"("signatureFormat":")" + huge + R"("})",
       "application/json", R"(signatureFormat must be der or raw, got \")" + prefix + R"(\"...)"},
      {"8 MiB dataEncoding", "/verifyByPubKey", verify + R"("dataEncoding":")" + huge + R"("})",
       "application/json",
       R"(dataEncoding must be text, base64 or hex, got \")" + prefix + R"(\"...)"},
      {"cut before a character that does not fit", "/signByPriKey",
       sign + R"("signatureFormat":")" + std::string(31, 'x') + "\xc3\xa9" + huge + R"("})",
       "application/json",
       R"(signatureFormat must be der or raw, got \")" + std::string(31, 'x') + R"(\"...)"},
      {"8 MiB JSON number", "/deriveKeyPair",
       R"({"mnemonic":"a","index":)" + std::string(8u << 20, '9') + "}", "application/json",
       "json: cannot unmarshal number " + std::string(32, '9') +
           "... into field DeriveKeyPairReq.index of type int64"},
      {"short JSON number", "/deriveKeyPair", R"({"mnemonic":"a","index":1e3})", "application/json",
       "json: cannot unmarshal number 1e3 into field DeriveKeyPairReq.index of type int64"},
      {"form integer out of range", "/deriveKeyPair",
       "Mnemonic=a&Index=" + std::string(8u << 20, '9'), "application/x-www-form-urlencoded",
       R"(parsing \")" + std::string(32, '9') + R"(\"...: value out of range)"},
      {"form integer of no digits", "/deriveKeyPair", "Mnemonic=a&Index=" + huge,
       "application/x-www-form-urlencoded", R"(parsing \")" + prefix + R"(\"...: invalid syntax)"},
      {"short form integer", "/deriveKeyPair", "Mnemonic=a&Index=12a",
       "application/x-www-form-urlencoded", R"(parsing \"12a\": invalid syntax)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture capture(1);
    auto reply =
        SendRequest(server_.port(), "POST", c.path, c.body, {{"Content-Type", c.content_type}});
    std::string console = capture.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->body, R"({"err":")" + c.want_err + R"("})");
    EXPECT_LT(console.size(), 1024u);
    EXPECT_NE(console.find(" err "), std::string::npos) << console;
  }
}
