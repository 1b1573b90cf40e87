/*
 * Puts SigningTransport in front of a recording inner transport and inspects the requests that
 * come out of it. PartRequest builds the same part upload each time, with or without a token
 * header already present, and Field picks single values out of the Authorization text. Together
 * they show what gets signed, that the token is set only afterwards, and that the caller's request
 * stays as it was. The last test swaps the credentials while four threads are sending.
 */
#include "storeclient/signing_transport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "storeclient/authorization.h"

namespace storeclient {
namespace {

// Records what reaches the inner stage and answers with a fixed outcome.
class RecordingTransport : public Transport {
 public:
  base::Result<HttpReply> RoundTrip(const HttpRequest& request) override {
    // The concurrent test calls this from four threads, and they all append to `seen`. A request
    // is recorded even when `error` makes the exchange fail.
    std::lock_guard lock(mutex);
    seen.push_back(request);
    if (!error.empty()) return base::Fail(base::ErrorKind::kConnect, error);
    HttpReply reply;
    reply.status = 204;
    return reply;
  }
  std::mutex mutex;
  std::vector<HttpRequest> seen;
  std::string error;
};

Credentials Creds(std::string id, std::string key, std::string token) {
  return {std::move(id), base::SecretText(std::move(key)), base::SecretText(std::move(token))};
}

HttpRequest PartRequest(bool with_stale_token = true) {
  HttpRequest request;
  request.method = "PUT";
  request.url = "http://127.0.0.1:1/dir%2Fa.png?partNumber=1&uploadId=u";
  request.headers.Set("Content-Length", "5");
  request.headers.Set("X-Ost-Content-Sha1", "");
  request.headers.Set("User-Agent", "ua");
  if (with_stale_token) request.headers.Set("x-ost-security-token", "stale");
  request.body = std::string("hello");
  return request;
}

// The value of one field of an authorization text.
std::string Field(const std::string& authorization, const std::string& name) {
  // For "q-ak=id-a&x=1" and the name "q-ak" this gives "id-a". With no '&' after the value, find
  // returns npos, the length comes out too large, and substr stops at the end of the text.
  auto start = authorization.find(name + "=");
  if (start == std::string::npos) return "<absent>";
  start += name.size() + 1;
  return authorization.substr(start, authorization.find('&', start) - start);
}

TEST(SigningTransportTest, SignsACopyAndSetsTheTokenAfterSigning) {
  auto inner = std::make_shared<RecordingTransport>();
  // A lifetime of zero selects the default window, seen below as 3600 seconds.
  SigningTransport signer(Creds("AKIDexample", "secret", "tok+en/="), std::chrono::seconds(0),
                          inner);
  HttpRequest request = PartRequest();
  auto reply = signer.RoundTrip(request);
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->status, 204);

  // The caller's request is untouched.
  EXPECT_FALSE(request.headers.Get("Authorization").has_value());
  EXPECT_EQ(request.headers.Get("x-ost-security-token"), "stale");

  ASSERT_EQ(inner->seen.size(), 1u);
  const HttpRequest& sent = inner->seen[0];
  EXPECT_EQ(sent.headers.Get("x-ost-security-token"), "tok+en/=");
  auto authorization = sent.headers.Get("Authorization");
  ASSERT_TRUE(authorization.has_value());
  std::string text(*authorization);
  // The token header is replaced after signing, so the stale value was the one signed.
  EXPECT_EQ(Field(text, "q-header-list"), "content-length;x-ost-content-sha1;x-ost-security-token");
  EXPECT_EQ(Field(text, "q-url-param-list"), "partnumber;uploadid");
  std::string window = Field(text, "q-sign-time");
  // The window reads "start;end" in seconds, so it is split at the semicolon.
  TimeWindow parsed{std::stoll(window.substr(0, window.find(';'))),
                    std::stoll(window.substr(window.find(';') + 1))};
  EXPECT_EQ(parsed.end - parsed.start, 3600);
  // Signing again with the window read back makes the comparison independent of the clock.
  // `request` still holds the stale token, so equal texts prove that the signature was made before
  // the new token was set.
  EXPECT_EQ(text, BuildAuthorization("AKIDexample", "secret", request, parsed));
}

TEST(SigningTransportTest, TokenHeaderIsNotSignedWhenAbsentBefore) {
  auto inner = std::make_shared<RecordingTransport>();
  SigningTransport signer(Creds("id", "key", "token"), std::chrono::seconds(60), inner);
  HttpRequest request = PartRequest(/*with_stale_token=*/false);
  ASSERT_TRUE(signer.RoundTrip(request).has_value());
  std::string text(*inner->seen[0].headers.Get("Authorization"));
  // The token is added after signing, so without an earlier token header the signed list has only
  // two names.
  EXPECT_EQ(Field(text, "q-header-list"), "content-length;x-ost-content-sha1");
  std::string window = Field(text, "q-sign-time");
  EXPECT_EQ(std::stoll(window.substr(window.find(';') + 1)) -
                std::stoll(window.substr(0, window.find(';'))),
            60);
}

// An empty id switches off the token as well as the signature, although key and token are both
// given here.
TEST(SigningTransportTest, EmptySecretIdAddsNothing) {
  auto inner = std::make_shared<RecordingTransport>();
  SigningTransport signer(Creds("", "key", "token"), std::chrono::seconds(0), inner);
  HttpRequest request = PartRequest();
  ASSERT_TRUE(signer.RoundTrip(request).has_value());
  const HttpRequest& sent = inner->seen[0];
  EXPECT_FALSE(sent.headers.Get("Authorization").has_value());
  EXPECT_EQ(sent.headers.Get("x-ost-security-token"), "stale");
}

TEST(SigningTransportTest, InnerErrorPassesUnchanged) {
  auto inner = std::make_shared<RecordingTransport>();
  inner->error = "Put \"http://127.0.0.1:1/k\": connection refused";
  SigningTransport signer(Creds("id", "key", ""), std::chrono::seconds(0), inner);
  auto reply = signer.RoundTrip(PartRequest());
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), base::Error(base::ErrorKind::kConnect, inner->error));
}

TEST(SigningTransportTest, ConcurrentRequestsAndCredentialChange) {
  auto inner = std::make_shared<RecordingTransport>();
  SigningTransport signer(Creds("id-a", "key-a", ""), std::chrono::seconds(0), inner);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // ASSERT_TRUE returns from the lambda only, so a failure ends this thread's loop and the
      // others go on.
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(signer.RoundTrip(PartRequest()).has_value());
    });
  }
  // The threads may be anywhere in their loops here, so the tests below cannot expect a fixed
  // share for either id.
  signer.SetCredentials(Creds("id-b", "key-b", "tok"));
  // `seen` is read without the lock from here on, which needs all senders finished.
  for (auto& thread : threads) thread.join();
  ASSERT_EQ(inner->seen.size(), 200u);
  for (const HttpRequest& sent : inner->seen) {
    std::string ak = Field(std::string(*sent.headers.Get("Authorization")), "q-ak");
    // Each request was signed with one whole set of credentials, never a mix.
    if (ak == "id-a") {
      // "id-a" comes with an empty token, which leaves the request's own header in place; "id-b"
      // replaces it. A mix would show up as "id-a" with "tok" or "id-b" with "stale".
      EXPECT_EQ(sent.headers.Get("x-ost-security-token"), "stale");
    } else {
      EXPECT_EQ(ak, "id-b");
      EXPECT_EQ(sent.headers.Get("x-ost-security-token"), "tok");
    }
  }
}

}  // namespace
}  // namespace storeclient
