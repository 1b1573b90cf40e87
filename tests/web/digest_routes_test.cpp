// The /sm3Hash and /generateApiSign handlers called directly with hand-made requests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "ctrl/api.h"
#include "ctrl/key.h"
#include "encoding/hex.h"
#include "keykit/digest.h"
#include "keykit/hdsignature/sm3.h"
#include "web/context.h"

namespace {

// SM3 digest of the three bytes "abc", which the route test also sends as base64 "YWJj" and as the
// numbers 97, 98, 99.
constexpr std::string_view kAbcDigest = "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";
// SM3 digest of empty input, expected when data is present but has no bytes.
constexpr std::string_view kEmptyDigest = "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b";

// Collects what the handler writes to standard output.
class StdoutCapture {
 public:
  StdoutCapture() : file_(std::tmpfile()), saved_(::dup(STDOUT_FILENO)) {
    // Text buffered before the capture must reach the real output first, or it would land in the
    // temporary file and count as the handler's.
    std::fflush(stdout);
    ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~StdoutCapture() {
    // Take() has already restored the output when saved_ is -1; this covers a scope left before
    // Take(), for instance by a handler that throws.
    if (saved_ >= 0) Restore();
    std::fclose(file_);
  }
  // Ends the capture and returns its text. Call it once: Restore() closes the saved descriptor, so
  // nothing is left to restore from a second time.
  std::string Take() {
    Restore();
    std::string out;
    // Descriptor 1 was a duplicate of this file's descriptor and shares its offset, which stands
    // after the last byte written, so reading has to go back to the start.
    std::rewind(file_);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  void Restore() {
    // Must come before dup2: what stdio still buffers belongs in the file, and descriptor 1 points
    // there only until the next call.
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    // Tells the destructor that the output is already restored.
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

// What one handler call leaves behind: the reply and the text it printed.
struct Outcome {
  int status;
  std::string content_type;
  std::string body;
  std::string console;
};

// Sends a POST straight to the handler, with no routing or server between. A nullopt content type
// adds no header at all, which differs from an empty one.
Outcome Call(web::Handler handler, std::optional<std::string> content_type, std::string body,
             std::string query = "") {
  web::Request request;
  request.method = "POST";
  request.raw_query = std::move(query);
  if (content_type) request.headers.Add("Content-Type", *content_type);
  request.body = web::RequestBody(std::move(body));
  web::Context ctx(request);
  // Starts after the context is built, so that the console text is the handler's alone.
  StdoutCapture capture;
  handler(ctx);
  std::string console = capture.Take();
  return {ctx.reply().status, ctx.reply().content_type, ctx.reply().body, console};
}

// Covers the ways to send the bytes (JSON, form body, query) and the binding errors. Errors too
// come with status 200 and the JSON content type, so a client has to look at err.
TEST(SM3HashRouteTest, Replies) {
  const std::string required =
      "Key: 'SM3HashReq.Data' Error:Field validation for 'Data' failed on the 'required' tag";
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string query;
    std::string reply;
    std::string console;
  };
  const std::string abc = R"({"digest":")" + std::string(kAbcDigest) + R"(","err":""})";
  // JSON keys match in any case, so "DATA" binds, but form keys are exact: "data=97" counts as
  // absent. Line breaks inside base64 are skipped. An empty string is present and hashes to the
  // empty digest, while null fails the 'required' check.
  const Case cases[] = {
      {"application/json", R"({"data":"YWJj"})", "", abc, ""},
      {"application/json", R"({"data":[97,98,99]})", "", abc, ""},
      {"application/json; charset=utf-8", R"({"DATA":"YW\r\nJj"})", "", abc, ""},
      {"application/x-www-form-urlencoded", "Data=97&Data=98&Data=99", "", abc, ""},
      {std::nullopt, "", "Data=97&Data=98&Data=99", abc, ""},
      {"application/json", R"({"data":""})", "", R"({"digest":")" + std::string(kEmptyDigest) + R"(","err":""})", ""},
      {"application/json", R"({"data":null})", "", R"({"err":")" + required + R"("})",
       "SM3Hash ShouldBind err " + required},
      {"application/json", R"({})", "", R"({"err":")" + required + R"("})", "SM3Hash ShouldBind err " + required},
      {"application/x-www-form-urlencoded", "data=97", "", R"({"err":")" + required + R"("})",
       "SM3Hash ShouldBind err " + required},
      {"application/json", R"({"data":"YW*j"})", "", R"({"err":"illegal base64 data at input byte 2"})",
       "SM3Hash ShouldBind err illegal base64 data at input byte 2"},
      {"application/json", "", "", R"({"err":"EOF"})", "SM3Hash ShouldBind err EOF"},
      {"application/json", R"({"data":[300]})", "",
       R"({"err":"json: cannot unmarshal number 300 into field SM3HashReq.data of type uint8"})",
       "SM3Hash ShouldBind err json: cannot unmarshal number 300 into field SM3HashReq.data of type uint8"},
      {"application/json", "<x>", "", R"({"err":"invalid character '\u003c' looking for beginning of value"})",
       "SM3Hash ShouldBind err invalid character '<' looking for beginning of value"},
      {"application/json", "%s", "", R"({"err":"invalid character '%' looking for beginning of value"})",
       "SM3Hash ShouldBind err invalid character '%' looking for beginning of value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type.value_or("(none)") + " " + c.body + " ?" + c.query);
    Outcome got = Call(ctrl::SM3Hash, c.content_type, c.body, c.query);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(got.body, c.reply);
    EXPECT_EQ(got.console, c.console);
  }
}

// The credential reply, with its fields pulled out.
struct Credential {
  std::string signature;
  std::string time;
  std::int64_t nonce = 0;
};

// Matches the whole body, so the field order, a signature of 64 lower-case hex digits, a time of
// 13 digits and a nonce of 6 are all checked here. A mismatch records a failure and gives an empty
// Credential.
Credential ParseCredential(const std::string& body) {
  static const std::regex kShape(
      R"re(\{"err":"","signData":\{"Signature":"([0-9a-f]{64})","SignatureTime":"([1-9][0-9]{12})","Nonce":([1-9][0-9]{5})\}\})re");
  std::smatch match;
  EXPECT_TRUE(std::regex_match(body, match, kShape)) << body;
  // Without this return, std::stoll would throw on the empty third group.
  if (match.empty()) return {};
  return {match[1], match[2], std::stoll(match[3])};
}

// Computes the HMAC directly, apart from the handler. If that fails, "" is returned, which cannot
// equal a signature of 64 digits.
std::string ExpectedSignature(std::string_view key, const std::string& text) {
  auto mac = hdsignature::SM3HMAC(base::AsBytes(key), base::AsBytes(text));
  EXPECT_TRUE(mac.has_value());
  return mac ? encoding::HexEncode(*mac) : "";
}

TEST(GenerateApiSignRouteTest, SignsWhatTheFieldsSelect) {
  struct Case {
    std::optional<std::string> content_type;
    std::string body;
    std::string key;     // the HMAC key expected
    std::string prefix;  // what precedes time&nonce in the signed text
  };
  // secretKey alone sets the HMAC key. Only with both fields does the signed text get a prefix:
  // "id" and "k3y" at time 1700000000000 with nonce 123456 sign "id&k3y&1700000000000&123456".
  // secretId alone changes nothing. In the form row %26 decodes to '&', which stays unescaped in
  // the signed text.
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
    // The clock is read on both sides of the call, in milliseconds like the reply, so the signed
    // time must lie between the two readings, ends included.
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
    Outcome got = Call(ctrl::GenerateApiSign, c.content_type, c.body);
    auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(got.console, "");
    Credential credential = ParseCredential(got.body);
    // Stops here when the reply did not parse, since std::stoll on an empty time would throw.
    ASSERT_FALSE(credential.time.empty());
    std::int64_t time = std::stoll(credential.time);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    EXPECT_GE(credential.nonce, 100000);
    EXPECT_LE(credential.nonce, 999999);
    EXPECT_EQ(credential.signature,
              ExpectedSignature(c.key, c.prefix + credential.time + "&" + std::to_string(credential.nonce)));
  }
}

// A number where a string is expected stops the handler before signing: the reply has err and no
// signData, and the same message goes to the console.
TEST(GenerateApiSignRouteTest, BindingFailureRepliesErrAlone) {
  Outcome got = Call(ctrl::GenerateApiSign, "application/json", R"({"secretId":1})");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body,
            R"({"err":"json: cannot unmarshal number into field GenerateApiSignReq.secretId of type string"})");
  EXPECT_EQ(got.console,
            "GenerateApiSign ShouldBind err json: cannot unmarshal number into field GenerateApiSignReq.secretId of type string");
}

// Two equal nonces can happen by chance, so three calls are compared. Replies that fail to parse
// all carry nonce 0 and fail here as well.
TEST(GenerateApiSignRouteTest, CallsDifferInNonceAndSignature) {
  Credential a = ParseCredential(Call(ctrl::GenerateApiSign, std::nullopt, "").body);
  Credential b = ParseCredential(Call(ctrl::GenerateApiSign, std::nullopt, "").body);
  Credential c = ParseCredential(Call(ctrl::GenerateApiSign, std::nullopt, "").body);
  // Three equal nonces in a row happen once in 10^11 runs.
  EXPECT_FALSE(a.nonce == b.nonce && b.nonce == c.nonce);
  EXPECT_FALSE(a.signature == b.signature && b.signature == c.signature);
}

TEST(KeykitDigestTest, SM3HashGivesLowerCaseHex) {
  auto abc = keykit::SM3Hash(base::AsBytes("abc"));
  ASSERT_TRUE(abc.has_value());
  EXPECT_EQ(*abc, kAbcDigest);
  auto empty = keykit::SM3Hash({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, kEmptyDigest);
}

// Draws 2000 nonces and checks the range of each. If the values were spread evenly, each end would
// hold a ninth of them, so missing one in 2000 draws is practically impossible.
TEST(KeykitDigestTest, NonceHasSixDigitsAndCoversTheLowAndHighEnds) {
  bool low = false;   // 100000..199999: the folded range
  bool high = false;  // 900000..999999
  for (int i = 0; i < 2000; ++i) {
    auto nonce = keykit::detail::generateNonce();
    ASSERT_TRUE(nonce.has_value());
    ASSERT_GE(*nonce, 100000);
    ASSERT_LE(*nonce, 999999);
    low = low || *nonce < 200000;
    high = high || *nonce >= 900000;
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);
}

}  // namespace
