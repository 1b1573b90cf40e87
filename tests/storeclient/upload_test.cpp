// The client against the local fake store (which checks every signature) over libcurl,
// directly and through a real tinyproxy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "fake_store.h"
#include "storeclient/curl_transport.h"
#include "storeclient/signing_transport.h"
#include "storeclient/store_client.h"

namespace storeclient {
namespace {

using storeclient_test::CountOf;
using storeclient_test::FakeStore;
using storeclient_test::kSecretKey;
using storeclient_test::kSessionToken;

// Runs uploads against one fake store that the whole suite shares. The store starts once, is reset
// before each test, and goes away after the last; each test's temporary files are listed in files_
// and removed when it ends.
class UploadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto store = FakeStore::Start();
    // On failure store_ stays null, and the check in SetUp then fails each test before it can use
    // it.
    ASSERT_TRUE(store.has_value()) << store.error().text();
    store_ = std::move(*store);
  }
  static void TearDownTestSuite() { store_.reset(); }
  void SetUp() override {
    ASSERT_NE(store_, nullptr);
    // The exact log counts and the 404 for an unused key depend on nothing being left from an
    // earlier test.
    ASSERT_TRUE(store_->Reset().has_value());
  }
  void TearDown() override {
    for (const std::string& path : files_) ::unlink(path.c_str());
  }

  std::string NewFile(std::size_t size) {
    auto path = storeclient_test::MakeTempFile(size);
    EXPECT_TRUE(path.has_value());
    // A failed creation adds an empty path, and unlink on that merely returns an error.
    files_.push_back(path.value_or(""));
    return path.value_or("");
  }

  // A client that signs with `secret_key` over `inner` (default transport when null).
  StoreClient Uploader(std::string secret_key = kSecretKey,
                       std::shared_ptr<Transport> inner = nullptr) {
    auto signer =
        std::make_shared<SigningTransport>(storeclient_test::FakeCredentials(std::move(secret_key)),
                                           std::chrono::seconds(0), std::move(inner));
    return StoreClient(store_->bucket(), signer);
  }

  // Status of a presigned HEAD for `key`, sent over `transport`.
  int HeadStatus(const std::string& key, Transport& transport,
                 std::string secret_key = kSecretKey) {
    // Presigning only builds a URL, so this client gets no transport. The request goes out over
    // `transport`, and no signing stage touches it.
    StoreClient presigner(store_->bucket(), nullptr);
    Credentials credentials = storeclient_test::FakeCredentials(std::move(secret_key));
    auto url = presigner.PresignUrl("HEAD", key, credentials, std::chrono::hours(1),
                                    credentials.TokenQuery());
    EXPECT_TRUE(url.has_value());
    HttpRequest head;
    head.method = "HEAD";
    head.url = url.value_or("");
    auto reply = transport.RoundTrip(head);
    EXPECT_TRUE(reply.has_value()) << reply.error().text();
    // -1 is no HTTP status, so a failed exchange cannot pass for an expected answer.
    return reply.has_value() ? reply->status : -1;
  }

  static std::unique_ptr<FakeStore> store_;
  std::vector<std::string> files_;
};

// A static data member that is not inline needs this one definition outside the class.
std::unique_ptr<FakeStore> UploadTest::store_;

TEST_F(UploadTest, FilesArriveByteForByte) {
  // The sizes sit around the part boundary of 1 MiB: they make 0, 1, 1 and 2 parts.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1}) {
    SCOPED_TRACE(size);
    std::string path = NewFile(size);
    // Space, '+', '%', brackets and UTF-8 bytes all have to be encoded alike in the URL and in the
    // signature, or the store refuses the request. The size gives each file its own key.
    std::string key = fmt::format("dir/a b+c!(1)%\xe4\xb8\xad-{}.bin", size);
    auto result = Uploader().UploadFile(key, path);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_FALSE(result->etag.empty());
    auto stored = store_->Object(key);
    ASSERT_TRUE(stored.has_value()) << stored.error().text();
    auto local = storeclient_test::ReadFile(path);
    ASSERT_TRUE(local.has_value());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two files of up to a mebibyte.
    EXPECT_TRUE(*stored == *local);
  }
  auto log = store_->Log();
  ASSERT_TRUE(log.has_value());
  // Open and complete for each file, plus 0 + 1 + 1 + 2 parts; every signature held.
  EXPECT_EQ(CountOf(*log, "\"verdict\":\"ok\""), 12) << *log;
  EXPECT_EQ(CountOf(*log, "\"x-ost-security-token\":\"token+with/odd=chars\""), 12);
  EXPECT_EQ(CountOf(*log, "\"user-agent\":\"walletd-storeclient/1.0\""), 12);
  // libcurl can add "Expect: 100-continue" to larger uploads by itself; none may reach the store.
  EXPECT_EQ(CountOf(*log, "\"expect\""), 0);
}

TEST_F(UploadTest, PartsInFlightArriveByteForByte) {
  // Five full parts and one of 7 bytes, up to four at a time. A part stored at the wrong place
  // would make the comparison fail.
  std::string path = NewFile((std::size_t{5} << 20) + 7);
  auto result = Uploader().UploadFile("in flight.bin", path, 4);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  auto stored = store_->Object("in flight.bin");
  ASSERT_TRUE(stored.has_value()) << stored.error().text();
  EXPECT_TRUE(*stored == storeclient_test::ReadFile(path).value_or("-"));
}

TEST_F(UploadTest, PresignedHeadSeesWhetherTheKeyIsTaken) {
  auto transport = NewDefaultTransport();
  // The '?' and '=' belong to the key; left unencoded, they would start a query and the request
  // would name another object.
  const std::string key = "dir/head check.png?v=1";
  EXPECT_EQ(HeadStatus(key, *transport), 404);
  ASSERT_TRUE(Uploader().UploadFile(key, NewFile(3)).has_value());
  EXPECT_EQ(HeadStatus(key, *transport), 200);
  // The object exists by now and the right key gave 200, so the 403 can only come from the
  // signature.
  EXPECT_EQ(HeadStatus(key, *transport, "wrong-secret"), 403);
}

TEST_F(UploadTest, RefusedSignatureGivesStoreErrorText) {
  auto result = Uploader("wrong-secret").UploadFile("k", NewFile(1));
  ASSERT_FALSE(result.has_value());
  const std::string& text = result.error().text();
  // The ids differ from request to request, so the text is matched up to "req-" and the trace id
  // is looked for separately.
  std::string prefix = fmt::format(
      "POST {}/k?uploads: 403 SignatureDoesNotMatch(Message: signature does not match, "
      "RequestId: req-",
      store_->origin());
  EXPECT_TRUE(text.starts_with(prefix)) << text;
  EXPECT_NE(text.find(", TraceId: trace-"), std::string::npos) << text;
}

TEST_F(UploadTest, StoreFaults) {
  struct Case {
    std::string name;
    std::string config;
    std::size_t size;
    std::string error_prefix;  // empty: the upload succeeds
    std::string error_suffix;
  };
  const std::string origin = store_->origin();
  // The fault counts apply to each part. Three attempts are made, so two refusals still leave one
  // that succeeds, and the first case has two parts to go through this; a count of 1000 outlasts
  // every attempt. Status 0 drops the connection instead of answering, which leads to the "failed
  // to get resp content" error. Without ETags the parts are listed bare, and the store refuses the
  // completion.
  const Case cases[] = {
      {"two refused attempts per part", R"({"part_fail": {"count": 2, "status": 500}})",
       (1 << 20) + 1, "", ""},
      {"one dropped connection per part", R"({"part_fail": {"count": 1, "status": 0}})", 10, "",
       ""},
      {"a part never answered", R"({"part_fail": {"count": 1000, "status": 0}})", 10, "UploadID ",
       ", part 1 failed to get resp content."},
      {"part replies without ETag", R"({"no_etag": true})", 10,
       "POST " + origin + "/k?uploadId=", ": 400 InvalidPart(Message: part 1 does not match, "},
      {"completion with an empty ETag", R"({"complete_empty_etag": true})", 10,
       "response 200 OK, but body contains an error", ""},
      {"error reply without body", R"({"open_status": 503, "bodiless_errors": true})", 10,
       "POST " + origin + "/k?uploads: 503 (Message: , RequestId: req-", ""},
      {"open reply that is no XML", R"({"open_body": "not xml"})", 10, "XML syntax error", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset comes first so that the faults of the case before do not add to this one.
    ASSERT_TRUE(store_->Reset().has_value());
    ASSERT_TRUE(store_->Configure(c.config).has_value());
    std::string path = NewFile(c.size);
    auto result = Uploader().UploadFile("k", path);
    if (c.error_prefix.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().text();
      auto stored = store_->Object("k");
      ASSERT_TRUE(stored.has_value());
      EXPECT_TRUE(*stored == storeclient_test::ReadFile(path).value_or("-"));
      continue;
    }
    ASSERT_FALSE(result.has_value());
    const std::string& text = result.error().text();
    EXPECT_TRUE(text.starts_with(c.error_prefix)) << text;
    // The suffix may stand in the middle: the InvalidPart text goes on with the request ids. An
    // empty suffix matches any text.
    EXPECT_TRUE(text.ends_with(c.error_suffix) || text.find(c.error_suffix) != std::string::npos)
        << text;
  }
}

TEST_F(UploadTest, AStoreThatStopsAnsweringFailsTheExchange) {
  // The store waits 3 seconds and the transport below allows 1, so the open request is the one
  // that fails.
  ASSERT_TRUE(store_->Configure(R"({"delay_ms": 3000})").has_value());
  auto result = Uploader(kSecretKey, NewDefaultTransport(std::chrono::seconds(1)))
                    .UploadFile("k", NewFile(10));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), base::ErrorKind::kTimeout) << result.error().text();
  // "Operation too slow" is libcurl's message for a transfer below its speed limit, so it is the
  // lack of progress that ends the exchange. The URL appears without its "?uploads".
  EXPECT_TRUE(
      result.error().text().starts_with("Post \"" + store_->origin() + "/k\": Operation too slow"))
      << result.error().text();
}

TEST_F(UploadTest, TransportErrorsNameTheUrlWithoutItsQuery) {
  // Nothing is expected to listen on a port just found free, so connecting is refused at once.
  auto port = storeclient_test::PickFreePort();
  ASSERT_TRUE(port.has_value());
  BucketUrl closed{"http", fmt::format("127.0.0.1:{}", *port)};
  // The presigned URL carries signature and token in its query, which is what must stay out of the
  // error text.
  auto url = StoreClient(closed, nullptr)
                 .PresignUrl("HEAD", "dir/a.png", storeclient_test::FakeCredentials(),
                             std::chrono::hours(1), {{"x-ost-security-token", kSessionToken}});
  ASSERT_TRUE(url.has_value());
  HttpRequest head;
  head.method = "HEAD";
  head.url = *url;
  auto reply = NewDefaultTransport()->RoundTrip(head);
  ASSERT_FALSE(reply.has_value());
  std::string expected = fmt::format("Head \"http://127.0.0.1:{}/dir%2Fa.png\": ", *port);
  EXPECT_TRUE(reply.error().text().starts_with(expected)) << reply.error().text();
  EXPECT_EQ(reply.error().kind(), base::ErrorKind::kConnect);
  // Both words occur in the names of the query parameters, so finding either would mean that part
  // of the query got through.
  EXPECT_EQ(reply.error().text().find("sign"), std::string::npos);
  EXPECT_EQ(reply.error().text().find("token"), std::string::npos);

  auto signer = std::make_shared<SigningTransport>(storeclient_test::FakeCredentials());
  // The open request is the first to meet the closed port, hence "Post" in the text.
  auto result = StoreClient(closed, signer).UploadFile("k", NewFile(1));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(
      result.error().text().starts_with(fmt::format("Post \"http://127.0.0.1:{}/k\": ", *port)))
      << result.error().text();
}

TEST_F(UploadTest, ThroughTinyproxy) {
  auto proxy = storeclient_test::Tinyproxy::Start();
  ASSERT_TRUE(proxy.has_value()) << proxy.error().text();
  auto transport = NewProxyTransport((*proxy)->url());
  const std::string key = "via proxy/a b!.bin";
  EXPECT_EQ(HeadStatus(key, *transport), 404);
  // One byte over 1 MiB gives two parts, so the proxy has to pass on more than one PUT.
  std::string path = NewFile((1 << 20) + 1);
  auto result = Uploader(kSecretKey, transport).UploadFile(key, path);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  auto stored = store_->Object(key);
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(*stored == storeclient_test::ReadFile(path).value_or("-"));
  auto log = store_->Log();
  ASSERT_TRUE(log.has_value());
  // HEAD, open, two parts, complete: all through the proxy, all signatures held.
  EXPECT_EQ(CountOf(*log, "\"verdict\":\"ok\""), 5) << *log;
  // The proxy names itself in the requests it forwards, so five matches show that none went to the
  // store directly.
  EXPECT_EQ(CountOf(*log, "tinyproxy"), 5) << *log;
}

TEST_F(UploadTest, ProxyDeadGivesTransportError) {
  auto port = storeclient_test::PickFreePort();
  ASSERT_TRUE(port.has_value());
  auto transport = NewProxyTransport(fmt::format("http://user:pw@127.0.0.1:{}", *port));
  auto result = Uploader(kSecretKey, transport).UploadFile("k", NewFile(1));
  ASSERT_FALSE(result.has_value());
  const std::string& text = result.error().text();
  // The error names the store's URL, the target of the request, although it was the proxy that
  // could not be reached.
  EXPECT_TRUE(text.starts_with(fmt::format("Post \"{}/k\": ", store_->origin()))) << text;
  // The proxy URL includes a password, which must not end up in error texts.
  EXPECT_EQ(text.find("pw"), std::string::npos) << text;
}

TEST(ProxyForTargetTest, EnvironmentChoice) {
  ProxyEnvironment env{"http://hp:1", "http://sp:2", ""};
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"https", "store.example", "http://sp:2"},
      {"http", "store.example", "http://hp:1"},
      {"http", "localhost", ""},
      {"https", "127.0.0.1", ""},
      {"http", "127.9.9.9", ""},
      {"http", "::1", ""},
      {"http", "10.0.0.1", "http://hp:1"},
      {"ftp", "store.example", ""},
  };
  for (const auto& [scheme, host, proxy] : cases) {
    SCOPED_TRACE(scheme + "://" + host);
    EXPECT_EQ(ProxyForTarget(env, scheme, host), proxy);
  }
  // User info, port and the brackets of an IPv6 address are all removed. The colons inside the
  // brackets must not be taken for the start of the port.
  EXPECT_EQ(HostOfOrigin("https://u:p@[::1]:8443"), "::1");
  EXPECT_EQ(HostOfOrigin("http://u@host.example:80"), "host.example");
  EXPECT_EQ(HostOfOrigin("http://host.example"), "host.example");
}

}  // namespace
}  // namespace storeclient
