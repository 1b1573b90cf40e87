/*
 * Checks how a store request is signed, from the request to the finished authorization string.
 * Each table row builds an HttpRequest and states the text to be signed, the lists of signed names
 * and the signature. The row goes first through BuildSignedContent and then through
 * BuildAuthorization, with a fixed key and time window so that the result is repeatable. Smaller
 * tests cover the secret id, the choice of headers and the window taken from the clock.
 */
#include "storeclient/authorization.h"

#include <gtest/gtest.h>

namespace storeclient {
namespace {

// Expected signatures below were computed outside this code base, with
// `openssl dgst -sha1 -hmac` and Python's hmac/hashlib, from the format texts shown.
constexpr char kSecretKey[] = "fakestore-secret";
// Start and end in seconds, one hour apart; they appear as "1700000000;1700003600" in both
// q-sign-time and q-key-time.
const TimeWindow kWindow{1700000000, 1700003600};

// The format text has four parts, each closed by a newline: lower-case method, decoded path,
// parameters and headers. An empty part keeps its newline, so a bare HEAD of /k gives
// "head\n/k\n\n\n".
struct SigningCase {
  std::string name;
  HttpRequest request;
  std::string format_text;
  std::string param_list;
  std::string header_list;
  std::string signature;
};

HttpRequest MakeRequest(std::string method, std::string url,
                        std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  for (auto& [name, value] : headers) request.headers.Add(name, value);
  // Each request carries this header, which is not signable, so every row also checks that it
  // stays out of the header list.
  request.headers.Add("User-Agent", "walletd-storeclient/1.0");
  return request;
}

// The path is signed decoded ("dir%2Fa.png" becomes "/dir/a.png") while values are encoded afresh:
// "20261214abc+def/01" reads the plus as a space and becomes "20261214abc%20def%2F01". Host and
// port do not enter the text. In the last row "b=2&A=1&a=0&a=" is lower-cased and sorted to
// "a=&a=0&a=1&b=2", and a repeated name stays repeated in the list, "a;a;a;b".
std::vector<SigningCase> Cases() {
  return {
      {"part 1 of dir/a.png",
       MakeRequest("PUT", "https://b.example/dir%2Fa.png?partNumber=1&uploadId=20261214abc+def/01",
                   {{"Content-Length", "1048576"}, {"X-Ost-Content-Sha1", ""}}),
       "put\n/dir/a.png\npartnumber=1&uploadid=20261214abc%20def%2F01\n"
       "content-length=1048576&x-ost-content-sha1=\n",
       "partnumber;uploadid", "content-length;x-ost-content-sha1",
       "5c3cb94fda836bede9a8a59d0c5e7d9f27c7298d"},
      {"open: uploads without a value",
       MakeRequest("POST", "https://b.example/dir%2Fa.png?uploads", {}),
       "post\n/dir/a.png\nuploads=\n\n", "uploads", "", "d6ec562622ba288825be517596647c2ec2491870"},
      {"complete of a key with a space",
       MakeRequest(
           "POST", "http://b.example:8080/dir%2Fa%20b.png?uploadId=u1",
           {{"Content-MD5", "1B2M2Y8AsgTpgAmY7PhCfg=="}, {"Content-Type", "application/xml"}}),
       "post\n/dir/a b.png\nuploadid=u1\n"
       "content-md5=1B2M2Y8AsgTpgAmY7PhCfg%3D%3D&content-type=application%2Fxml\n",
       "uploadid", "content-md5;content-type", "a2625025ef8cd15e8a22ee119fb71c51ec49adf0"},
      {"component-kept characters in the path, strict-encoded in values",
       MakeRequest("PUT", "https://b.example/x!*'()y?partNumber=1&uploadId=a!*'()b",
                   {{"Content-Length", "1"}, {"X-Ost-Content-Sha1", ""}}),
       "put\n/x!*'()y\npartnumber=1&uploadid=a%21%2A%27%28%29b\n"
       "content-length=1&x-ost-content-sha1=\n",
       "partnumber;uploadid", "content-length;x-ost-content-sha1",
       "9826d31e6e1a92f0d7de3de1a7e12ffd40d9adc9"},
      {"only User-Agent: empty header line", MakeRequest("HEAD", "https://b.example/k", {}),
       "head\n/k\n\n\n", "", "", "63ed69e4a58736b3c1a5bf95128857a12746ac35"},
      {"names lower-cased, sorted by name then value; x-ost- prefix signed",
       MakeRequest("GET", "https://b.example/k?b=2&A=1&a=0&a=",
                   {{"x-ost-meta", "v"},
                    {"X-Ost-Acl", "private"},
                    {"Authorization", "old"},
                    {"Accept", "*/*"}}),
       "get\n/k\na=&a=0&a=1&b=2\nx-ost-acl=private&x-ost-meta=v\n", "a;a;a;b",
       "x-ost-acl;x-ost-meta", "6bd8e332931f52444fe6f2e1f355e8bc5906f448"},
  };
}

TEST(AuthorizationTest, FormatTextListsAndSignature) {
  for (const SigningCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The intermediate text and lists are compared before the signature, since a wrong signature
    // alone would not show which part differs.
    SignedContent content = BuildSignedContent(c.request);
    EXPECT_EQ(content.format_text, c.format_text);
    EXPECT_EQ(content.param_list, c.param_list);
    EXPECT_EQ(content.header_list, c.header_list);
    EXPECT_EQ(BuildAuthorization("AKIDexample", kSecretKey, c.request, kWindow),
              "q-sign-algorithm=sha1&q-ak=AKIDexample&q-sign-time=1700000000;1700003600"
              "&q-key-time=1700000000;1700003600&q-header-list=" +
                  c.header_list + "&q-url-param-list=" + c.param_list +
                  "&q-signature=" + c.signature);
  }
}

// The id holds a space, "&" and "=", and must appear unchanged. Only the start of the string is
// compared, so no signature is needed.
TEST(AuthorizationTest, SecretIdTravelsUnencoded) {
  HttpRequest request = MakeRequest("HEAD", "https://b.example/k", {});
  std::string text = BuildAuthorization("id with&odd=chars", kSecretKey, request, kWindow);
  EXPECT_TRUE(text.starts_with("q-sign-algorithm=sha1&q-ak=id with&odd=chars&q-sign-time="))
      << text;
}

// Names match in any letter case. The prefix includes its last dash, so "x-ostfoo" is not signable
// while "x-ost-anything" is.
TEST(AuthorizationTest, SignableHeaderNames) {
  const std::pair<std::string, bool> cases[] = {
      {"Host", true},           {"range", true},        {"Content-Length", true},
      {"CONTENT-MD5", true},    {"content-type", true}, {"Expect", true},
      {"x-ost-anything", true}, {"X-OST-META-A", true}, {"x-ost-object-type", true},
      {"origin", true},         {"User-Agent", false},  {"Authorization", false},
      {"Accept", false},        {"x-ostfoo", false},    {"content-language", false},
      {"date", false},
  };
  for (const auto& [name, signable] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(IsSignableHeader(name), signable);
  }
}

// The start comes from the clock, so only the length of the window and the form of its text can be
// checked.
TEST(AuthorizationTest, WindowFromNowSpansTheValidity) {
  TimeWindow window = WindowFromNow(std::chrono::seconds(3600));
  EXPECT_EQ(window.end - window.start, 3600);
  EXPECT_EQ(window.Text(), std::to_string(window.start) + ";" + std::to_string(window.end));
}

}  // namespace
}  // namespace storeclient
