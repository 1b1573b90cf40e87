// The watch-only, certificate-request and encryption routes through the real server:
// /deriveAccountKey, /deriveAddresses, /createCsr, /encryptByPubKey and /decryptByPriKey,
// their replies and console lines, in JSON and form bodies.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "integration/console_capture.h"
#include "integration/test_server.h"
#include "keykit/csr_test_template.h"
#include "keykit/hdkey/keys.h"
#include "keykit/keytext/key_text.h"
#include "web/limits.h"

namespace {

namespace json = boost::json;
using testing_support::ConsoleCapture;
using testing_support::PercentEncoded;
using testing_support::SendRequest;
using testing_support::TestServer;

// Both the watch-only routes and /deriveKeyPairs get this one mnemonic, so a reply from one side
// can be compared field by field with the other.
constexpr std::string_view kMnemonic =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ability";
// One text answers a damaged ciphertext, a truncated one and one read in the wrong format;
// EncryptionFailures expects it for all three, so the reply does not tell them apart.
constexpr std::string_view kDecryptionFailed =
    "sm2: decryption failed (wrong key, wrong cipherFormat or damaged ciphertext)";

constexpr std::string_view kTemplate = keykit_test::kCsrTemplate;

// Fixture for the route tests. GoogleTest builds a new object for each test, so each runs against
// its own server and its own copies of the key texts, and nothing carries over between tests.
class WalletExtrasRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scalar is fixed, with its other elements zero, so the PEM texts are the same in every
    // run. WatchOnlyFailures relies on that stability when it expects the length 178 for pub_.
    keykit::curve::U256 d{};
    d[0] = 0x39;
    d[31] = 7;
    keykit::hdkey::PrivateKey key(d, std::nullopt);
    pri_ = std::string(keykit::keytext::GetPrunedPEM(key, std::nullopt)->text());
    pub_ = keykit::keytext::GetPrunedPEM(key.GetPublicKey());
  }

  // Sends one request and returns the raw reply body, so callers can compare exact bytes, field
  // order included. It also holds every reply to status 200 and JSON: a refused request shows up
  // in the err field, not in the HTTP status.
  std::string Post(std::string_view path, std::string_view body,
                   std::string_view content_type = "application/json") {
    // Bodies at the limit take seconds in the sanitizer build: a wider wait than the default.
    auto reply =
        SendRequest(server_.port(), "POST", path, body,
                    {{"Content-Type", std::string(content_type)}}, std::chrono::seconds(120));
    // The streamed error() is evaluated only when the expectation fails. An ASSERT cannot be used
    // here because it returns without a value, so a failed transport is recorded and the next line
    // leaves with an empty body.
    EXPECT_TRUE(reply.has_value()) << reply.error().text();
    if (!reply.has_value()) return {};
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->Header("Content-Type"), "application/json; charset=utf-8");
    return reply->body;
  }
  // A body that is empty or not JSON makes json::parse throw, which GoogleTest reports as a
  // failure of the running test.
  json::value PostJson(std::string_view path, const json::object& body) {
    return json::parse(Post(path, json::serialize(body)));
  }

  // The reply and the console line of a request that fails.
  void ExpectFailure(std::string_view path, const json::object& body, std::string_view err,
                     std::string_view line) {
    // Capture starts just before the request and ends just after the reply. Anything a case needs
    // from the server, such as an account key, must be fetched earlier, or its console output
    // would come first and break the prefix check below.
    ConsoleCapture out(1);
    const std::string reply = Post(path, json::serialize(body));
    const std::string console = out.Finish();
    // Comparing the whole body proves that a failure carries err alone, with no partial result
    // beside it.
    EXPECT_EQ(reply, json::serialize(json::object{{"err", err}}));
    // Only the start is compared, because the request's logger line follows the error text in the
    // same output.
    EXPECT_TRUE(console.starts_with(std::string(line) + std::string(err))) << console;
  }

  // Derives the account key through the route itself, so the tests feed /deriveAddresses the text
  // a client would get.
  std::string AccountKey() {
    const json::value reply = PostJson("/deriveAccountKey", {{"mnemonic", kMnemonic}});
    EXPECT_EQ(reply.at("err"), "");
    return std::string(reply.at("accountKey").as_string());
  }

  TestServer server_;
  std::string pri_, pub_;
};

// Checks that the public route and the private one agree at the top of the permitted range:
// 2147483645 with count 3 ends at 2147483647, the last index before hardened children begin.
TEST_F(WalletExtrasRoutesTest, AddressesOfTheAccountKeyAreThoseOfTheKeyPairs) {
  const std::string account_key = AccountKey();
  // A second request must give the same key, and the exact text fixes the field order and rules
  // out extra fields.
  EXPECT_EQ(Post("/deriveAccountKey", json::serialize(json::object{{"mnemonic", kMnemonic}})),
            R"({"accountKey":")" + account_key + R"(","err":""})");
  EXPECT_EQ(account_key.substr(0, 5), "smpub");
  const json::value addresses = PostJson(
      "/deriveAddresses", {{"accountKey", account_key}, {"from", 2147483645}, {"count", 3}});
  const json::value pairs =
      PostJson("/deriveKeyPairs", {{"mnemonic", kMnemonic}, {"from", 2147483645}, {"count", 3}});
  ASSERT_EQ(addresses.at("err"), "") << addresses;
  const json::array& got = addresses.at("addresses").as_array();
  const json::array& want = pairs.at("keyPairs").as_array();
  ASSERT_EQ(got.size(), 3u);
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Boost.JSON objects iterate in insertion order, so this list holds the fields as the reply
    // wrote them. Equality with three names also shows that no private key field slips into a
    // watch-only reply.
    std::vector<std::string_view> keys;
    for (const auto& field : got[i].as_object()) keys.push_back(field.key());
    EXPECT_EQ(keys, (std::vector<std::string_view>{"index", "pubKey", "address"}));
    EXPECT_EQ(got[i].at("index"), want[i].at("index"));
    EXPECT_EQ(got[i].at("pubKey"), want[i].at("pubKey"));
    EXPECT_EQ(got[i].at("address"), want[i].at("address"));
  }
  // A form body names the fields by their names; count absent is 0, refused.
  const std::string form = "AccountKey=" + account_key + "&From=7&Count=1";
  // The base58 account key has only letters and digits, so it goes into the form without percent
  // encoding.
  const json::value from_form =
      json::parse(Post("/deriveAddresses", form, "application/x-www-form-urlencoded"));
  EXPECT_EQ(from_form.at("addresses").at(0).at("index"), 7);
  ExpectFailure("/deriveAddresses", {{"accountKey", account_key}}, "count must be 1 to 1000, got 0",
                "DeriveAddresses err ");
}

// Goes through the refusals of the watch-only routes. The console prefix tells the stage:
// "ShouldBind err" when the body does not fit the request type, plain "err" when the derivation
// refuses its values.
TEST_F(WalletExtrasRoutesTest, WatchOnlyFailures) {
  const std::string account_key = AccountKey();
  // Index 2147483647 could be derived, but the second one, 2147483648, is hardened, so the whole
  // request fails.
  ExpectFailure(
      "/deriveAddresses", {{"accountKey", account_key}, {"from", 2147483647}, {"count", 2}},
      "only private key can derive keys for hardened child 2147483648", "DeriveAddresses err ");
  // A negative from is not refused as such: -1 becomes 4294967295 as an unsigned 32-bit index,
  // which lies in the hardened half.
  ExpectFailure("/deriveAddresses", {{"accountKey", account_key}, {"from", -1}, {"count", 1}},
                "only private key can derive keys for hardened child 4294967295",
                "DeriveAddresses err ");
  ExpectFailure("/deriveAddresses", {{"accountKey", account_key}, {"count", 1001}},
                "count must be 1 to 1000, got 1001", "DeriveAddresses err ");
  // A public key PEM is refused by its length, before any base58 error is reported for its
  // characters.
  ExpectFailure("/deriveAddresses", {{"accountKey", pub_}, {"count", 1}},
                "invalid account key: 178 characters, at most 112", "DeriveAddresses err ");
  // The first 100 characters are within the length limit and still valid base58, so it is the
  // checksum that exposes the cut.
  ExpectFailure("/deriveAddresses", {{"accountKey", account_key.substr(0, 100)}, {"count", 1}},
                "invalid account key: base58check: checksum mismatch", "DeriveAddresses err ");
  ExpectFailure(
      "/deriveAddresses", {{"count", 1}},
      "Key: 'DeriveAddressesReq.AccountKey' Error:Field validation for 'AccountKey' failed on the "
      "'required' tag",
      "DeriveAddresses ShouldBind err ");
  // A number in quotes is not converted. This message uses the JSON name count, whereas the
  // required-field messages use the capitalised field name.
  ExpectFailure("/deriveAddresses", {{"accountKey", account_key}, {"count", "1"}},
                "json: cannot unmarshal string into field DeriveAddressesReq.count of type int64",
                "DeriveAddresses ShouldBind err ");
  ExpectFailure(
      "/deriveAccountKey", {{"mnemonic", ""}},
      "Key: 'DeriveAccountKeyReq.Mnemonic' Error:Field validation for 'Mnemonic' failed on the "
      "'required' tag",
      "DeriveAccountKey ShouldBind err ");
}

// Ranges are derived in parts shared among the pool's threads: whatever the part a range
// starts, ends or breaks in, the reply lists every index once, in order, each as
// /deriveKeyPairs gives it.
TEST_F(WalletExtrasRoutesTest, RangesOfEveryLengthKeepTheirIndexesInOrder) {
  const std::string account_key = AccountKey();
  struct Case {
    std::int64_t from;
    std::int64_t count;
  };
  // The counts 31, 32 and 33 lie on both sides of 32, and 65 is one more than twice 32. The last
  // case is the largest count permitted, and it ends exactly on the last normal index: 2147482648
  // + 999 = 2147483647.
  for (const Case& range : {Case{0, 1}, Case{7, 31}, Case{7, 32}, Case{7, 33}, Case{1000, 65},
                            Case{2147482648, 1000}}) {
    SCOPED_TRACE(testing::Message() << "from " << range.from << ", count " << range.count);
    const json::value addresses =
        PostJson("/deriveAddresses",
                 {{"accountKey", account_key}, {"from", range.from}, {"count", range.count}});
    const json::value pairs = PostJson(
        "/deriveKeyPairs", {{"mnemonic", kMnemonic}, {"from", range.from}, {"count", range.count}});
    ASSERT_EQ(addresses.at("err"), "") << addresses;
    ASSERT_EQ(pairs.at("err"), "") << pairs;
    const json::array& got = addresses.at("addresses").as_array();
    const json::array& want = pairs.at("keyPairs").as_array();
    // Both sizes are asserted before the loop, since operator[] on a json::array does not check
    // its index.
    ASSERT_EQ(got.size(), static_cast<std::size_t>(range.count));
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The expected index comes from the position, so a swapped, missing or repeated entry fails
      // here even if both routes made the same mistake. Boost.JSON compares signed and unsigned
      // integers by value, so the unsigned type does no harm.
      const auto index = static_cast<std::uint32_t>(static_cast<std::uint64_t>(range.from) + i);
      ASSERT_EQ(got[i].at("index"), index) << i;
      ASSERT_EQ(got[i].at("pubKey"), want[i].at("pubKey")) << i;
      ASSERT_EQ(got[i].at("address"), want[i].at("address")) << i;
    }
  }
}

// A range that fails only in a later part, or in a part that others finish beside it,
// fails as a whole with the first failing index, and prints one line.
TEST_F(WalletExtrasRoutesTest, ARangeFailingInALaterPartFailsWhole) {
  const std::string account_key = AccountKey();
  struct Case {
    std::int64_t from;
    std::int64_t count;
    std::string_view err;
  };
  // In the first case only the last of 1000 indexes is hardened: 2147482649 + 999 = 2147483648. In
  // the second, 40 good indexes come before 60 bad ones and the lowest bad one must be named. In
  // the third only the 33rd fails. The count of -1 is refused outright.
  for (const Case& range : {
           Case{2147483648 - 999, 1000,
                "only private key can derive keys for hardened child 2147483648"},
           Case{2147483648 - 40, 100,
                "only private key can derive keys for hardened child 2147483648"},
           Case{2147483648 - 32, 33,
                "only private key can derive keys for hardened child 2147483648"},
           Case{0, -1, "count must be 1 to 1000, got -1"},
       }) {
    SCOPED_TRACE(testing::Message() << "from " << range.from << ", count " << range.count);
    ConsoleCapture out(1);
    const std::string reply =
        Post("/deriveAddresses",
             json::serialize(json::object{
                 {"accountKey", account_key}, {"from", range.from}, {"count", range.count}}));
    const std::string console = out.Finish();
    EXPECT_EQ(reply, json::serialize(json::object{{"err", range.err}}));
    // The line has no line feed of its own: the request's logger line follows at once.
    const std::string line = "DeriveAddresses err " + std::string(range.err) + "[WALLETD] ";
    EXPECT_TRUE(console.starts_with(line)) << console;
    // The search starts at position 1 to pass over the line just matched at 0; a second hit would
    // mean that more than one part had printed its error.
    EXPECT_EQ(console.find("DeriveAddresses err", 1), std::string::npos) << console;
  }
}

// Makes a request from a valid template, then spoils one input at a time so that each failure has
// a single cause.
TEST_F(WalletExtrasRoutesTest, CertificateRequestsAndTheirFailures) {
  const std::string template_pem(kTemplate);
  const json::value made = PostJson("/createCsr", {{"priKey", pri_}, {"template", template_pem}});
  ASSERT_EQ(made.at("err"), "") << made;
  const std::string csr(made.at("csr").as_string());
  EXPECT_TRUE(csr.starts_with("-----BEGIN CERTIFICATE REQUEST-----\n")) << csr;
  EXPECT_TRUE(csr.ends_with("-----END CERTIFICATE REQUEST-----\n")) << csr;
  // Returning the template unchanged would pass the header and footer checks, so this line rules
  // it out.
  EXPECT_NE(csr, template_pem);

  ExpectFailure("/createCsr", {{"priKey", pri_}, {"template", "hello"}}, "invalid CSR template",
                "CreateCsr err ");
  ExpectFailure("/createCsr", {{"priKey", "hello"}, {"template", template_pem}},
                "invalid private key PEM", "CreateCsr err ");
  // The public key is readable PEM, so the failure comes from its ASN.1. Its second element is a
  // BIT STRING (0x03), where a certificate request has the SEQUENCE (0x30) of its signature
  // algorithm.
  ExpectFailure("/createCsr", {{"priKey", pri_}, {"template", pub_}},
                "asn1: structure error: tags don't match (expected 0x30, got 0x03)",
                "CreateCsr err ");
  ExpectFailure(
      "/createCsr", {{"priKey", pri_}},
      "Key: 'CreateCsrReq.Template' Error:Field validation for 'Template' failed on the 'required' tag",
      "CreateCsr ShouldBind err ");
}

// Encrypts and decrypts through the two routes, with the cipher format left out and with each
// format named, and with the data as text, hex and base64.
TEST_F(WalletExtrasRoutesTest, EncryptionRoundTripsInEveryFormatAndEncoding) {
  for (std::string_view format : {"", "c1c3c2", "c1c2c3", "asn1"}) {
    SCOPED_TRACE(format);
    json::object request{{"pubKey", pub_}, {"data", "hello \xe4\xb8\xad"}};
    // The empty entry stands for a request without the field, so the default formats of the two
    // routes must match each other.
    if (!format.empty()) request["cipherFormat"] = format;
    const json::value encrypted = PostJson("/encryptByPubKey", request);
    ASSERT_EQ(encrypted.at("err"), "") << encrypted;
    const std::string cipher(encrypted.at("cipherText").as_string());
    json::object decrypt{{"priKey", pri_}, {"cipherText", cipher}};
    if (!format.empty()) decrypt["cipherFormat"] = format;
    EXPECT_EQ(Post("/decryptByPriKey", json::serialize(decrypt)),
              R"({"data":"hello 中","err":""})");
    decrypt["dataEncoding"] = "hex";
    EXPECT_EQ(PostJson("/decryptByPriKey", decrypt).at("data"), "68656c6c6f20e4b8ad");
  }
  // Bytes that are no text: in as base64, out as hex; asked for as text, an error.
  const json::value encrypted = PostJson(
      "/encryptByPubKey", {{"pubKey", pub_}, {"data", "AP8="}, {"dataEncoding", "base64"}});
  const std::string cipher(encrypted.at("cipherText").as_string());
  EXPECT_EQ(PostJson("/decryptByPriKey",
                     {{"priKey", pri_}, {"cipherText", cipher}, {"dataEncoding", "hex"}})
                .at("data"),
            "00ff");
  ExpectFailure("/decryptByPriKey", {{"priKey", pri_}, {"cipherText", cipher}},
                "the plaintext is not UTF-8 text: ask for dataEncoding base64 or hex",
                "DecryptByPriKey err ");
  // A form body, with the fields under their names.
  const std::string form =
      "PriKey=" + PercentEncoded(pri_) + "&CipherText=" + cipher + "&DataEncoding=base64";
  EXPECT_EQ(Post("/decryptByPriKey", form, "application/x-www-form-urlencoded"),
            R"({"data":"AP8=","err":""})");
}

// The largest plaintext a JSON body carries encrypts; its hex ciphertext is twice the body
// limit, so the largest that decrypts through the route is a little under half of it.
TEST_F(WalletExtrasRoutesTest, PlaintextsUpToTheBodyLimit) {
  // The body is built by hand to fill the limit to the byte. The serialized object loses its
  // closing brace and gains the data field, and because its line feeds are already escaped,
  // head.size() counts what is really sent.
  const std::string prefix = json::serialize(json::object{{"pubKey", pub_}});
  const std::string head = prefix.substr(0, prefix.size() - 1) + R"(,"data":")";
  const std::string tail = R"("})";
  // The letter p needs no JSON escape, so each plaintext byte costs exactly one byte of the body.
  const std::string largest(web::kMaxJsonBodyBytes - head.size() - tail.size(), 'p');
  const std::string encrypted = Post("/encryptByPubKey", head + largest + tail);
  ASSERT_TRUE(encrypted.starts_with(R"({"cipherText":"04)")) << encrypted.substr(0, 200);
  // The ciphertext adds 97 bytes: the 04 mark, 64 bytes of point coordinates and a 32-byte hash.
  // Hex doubles the sum, so a plaintext of 1 byte would give 2 * 98 = 196 digits.
  EXPECT_EQ(encrypted.size(),
            std::string(R"({"cipherText":"","err":""})").size() + 2 * (97 + largest.size()));

  // The ciphertext takes at most 2 * (97 + limit / 2 - 1000) digits, which is the limit less 1806.
  // Those 1806 bytes must hold the private key and the JSON around it.
  const std::string half(web::kMaxJsonBodyBytes / 2 - 1000, 'q');
  const json::value cipher = PostJson("/encryptByPubKey", {{"pubKey", pub_}, {"data", half}});
  const json::value plain =
      PostJson("/decryptByPriKey", {{"priKey", pri_}, {"cipherText", cipher.at("cipherText")}});
  ASSERT_EQ(plain.at("err"), "");
  EXPECT_EQ(plain.at("data").as_string().size(), half.size());
  // EXPECT_TRUE on the comparison keeps a mismatch from printing both long texts.
  EXPECT_TRUE(plain.at("data").as_string() == half);
}

TEST_F(WalletExtrasRoutesTest, EncryptionFailures) {
  // The plaintext is a single byte, so the ciphertext has 98 bytes, or 196 hex digits.
  const std::string cipher(
      PostJson("/encryptByPubKey", {{"pubKey", pub_}, {"data", "x"}}).at("cipherText").as_string());
  std::string damaged = cipher;
  // Digit 140 belongs to byte 70, which is inside the hash whether it comes before or after the
  // one encrypted byte. The point stays intact and the hash check must fail. The choice of digit
  // guarantees a real change.
  damaged[140] = damaged[140] == '0' ? '1' : '0';
  // Each row spoils one thing. The cut to 100 digits leaves 50 bytes, fewer than the fixed 97. In
  // "0x00" the first 0 is valid hex, so x is the byte reported. A public key given as private
  // fails where the version INTEGER (0x02) should be and the algorithm SEQUENCE (0x30) stands.
  const struct {
    std::string path;
    json::object body;
    std::string err;
    std::string line;
  } kCases[] = {
      {"/encryptByPubKey",
       {{"pubKey", pub_}, {"data", "x"}, {"cipherFormat", "c1c3"}},
       R"(cipherFormat must be c1c3c2, c1c2c3 or asn1, got "c1c3")",
       "EncryptByPubKey err "},
      {"/encryptByPubKey",
       {{"pubKey", pub_}, {"data", "0g"}, {"dataEncoding", "hex"}},
       "data: encoding/hex: invalid byte: U+0067 'g'",
       "EncryptByPubKey err "},
      {"/encryptByPubKey",
       {{"pubKey", "hello"}, {"data", "x"}},
       "invalid public key PEM",
       "EncryptByPubKey err "},
      {"/encryptByPubKey",
       {{"pubKey", pub_}, {"data", ""}},
       "Key: 'EncryptByPubKeyReq.Data' Error:Field validation for 'Data' failed on the 'required' tag",
       "EncryptByPubKey ShouldBind err "},
      {"/decryptByPriKey",
       {{"priKey", pri_}, {"cipherText", damaged}},
       std::string(kDecryptionFailed),
       "DecryptByPriKey err "},
      {"/decryptByPriKey",
       {{"priKey", pri_}, {"cipherText", cipher.substr(0, 100)}},
       std::string(kDecryptionFailed),
       "DecryptByPriKey err "},
      {"/decryptByPriKey",
       {{"priKey", pri_}, {"cipherText", cipher}, {"cipherFormat", "asn1"}},
       std::string(kDecryptionFailed),
       "DecryptByPriKey err "},
      {"/decryptByPriKey",
       {{"priKey", pri_}, {"cipherText", "0x00"}},
       "cipherText: encoding/hex: invalid byte: U+0078 'x'",
       "DecryptByPriKey err "},
      {"/decryptByPriKey",
       {{"priKey", pub_}, {"cipherText", cipher}},
       "asn1: structure error: tags don't match (expected 0x02, got 0x30)",
       "DecryptByPriKey err "},
      {"/decryptByPriKey",
       {{"priKey", pri_}},
       "Key: 'DecryptByPriKeyReq.CipherText' Error:Field validation for 'CipherText' failed on the 'required' tag",
       "DecryptByPriKey ShouldBind err "},
  };
  for (const auto& c : kCases) {
    // The body goes into the trace because several rows share a path and an error text.
    SCOPED_TRACE(json::serialize(c.body));
    ExpectFailure(c.path, c.body, c.err, c.line);
  }
}

}  // namespace
