/*
 * Drives StoreClient::UploadFile against transports that live in memory, so each request can be
 * checked and each reply chosen. An upload runs as an open POST that yields an upload id, one PUT
 * per file part, and a completion POST that lists the parts with their ETags. ScriptedTransport
 * plays back outcomes in a fixed order, which suits exact requests, retries and error texts.
 * PartsTransport decides from the request itself, because parts sent from several threads arrive
 * in no fixed order.
 */
#include "storeclient/store_client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "encoding/base64.h"
#include "fake_store.h"

namespace storeclient {
namespace {

// The bytes of a file range, read through its descriptor as a transport sends them.
std::string RangeBytes(const FileRange& range) {
  // pread takes its own offset and leaves the descriptor's position alone. A short or failed read
  // gives a marker text, so the caller's comparison fails visibly.
  std::string bytes(range.size, '\0');
  ssize_t n = ::pread(range.fd, bytes.data(), bytes.size(), static_cast<off_t>(range.offset));
  return n == static_cast<ssize_t>(bytes.size()) ? bytes : "<unreadable>";
}

// Answers requests from a list of canned outcomes, in order, and records the requests and
// the bytes of their file ranges. `before_reply` runs first on each request.
class ScriptedTransport : public Transport {
 public:
  // Takes no lock, so it fits uploads that send one request at a time, such as the single part of
  // the fixture's five-byte file.
  base::Result<HttpReply> RoundTrip(const HttpRequest& request) override {
    if (before_reply) before_reply(request);
    seen.push_back(request);
    // The copy in `seen` holds only a descriptor number, an offset and a size. The bytes have to
    // be read now, during the exchange, because the descriptor may be closed once the upload
    // returns.
    if (const auto* range = std::get_if<FileRange>(&request.body)) {
      range_bytes.push_back(RangeBytes(*range));
    }
    // One request more than the script foresees becomes a failed exchange; front() on an empty
    // deque would be undefined behaviour.
    if (script.empty()) return base::Fail(base::ErrorKind::kTransport, "script exhausted");
    auto next = std::move(script.front());
    script.pop_front();
    return next;
  }
  std::deque<base::Result<HttpReply>> script;
  std::vector<HttpRequest> seen;
  std::vector<std::string> range_bytes;
  std::function<void(const HttpRequest&)> before_reply;
};

HttpReply Reply(int status, std::string body = "",
                std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  for (auto& [name, value] : headers) reply.headers.Add(name, value);
  return reply;
}

HttpReply Opened(const std::string& upload_id) {
  return Reply(200, "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key><UploadId>" +
                        upload_id + "</UploadId></InitiateMultipartUploadResult>");
}

HttpReply Completed(const std::string& etag) {
  return Reply(200,
               "<CompleteMultipartUploadResult><Location>l</Location><Bucket>b</Bucket>"
               "<Key>k</Key><ETag>" +
                   etag + "</ETag></CompleteMultipartUploadResult>");
}

// Encodes the 16 raw digest bytes, not their hex form, which gives 24 characters.
std::string Md5Base64(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  return encoding::Base64Encode(base::ByteView(digest, size));
}

class StoreClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto path = storeclient_test::MakeTempFile(5);
    ASSERT_TRUE(path.has_value()) << path.error().text();
    path_ = *path;
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  // Each call makes a new client over the same transport, so the script and the records outlive
  // it.
  StoreClient Client() { return StoreClient({"https", "b.example"}, transport_); }

  std::shared_ptr<ScriptedTransport> transport_ = std::make_shared<ScriptedTransport>();
  std::string path_;
};

TEST_F(StoreClientTest, OpenPartCompleteRequests) {
  // The id holds '+' and '/', which encoding would change; the URLs below must show them as they
  // are.
  transport_->script.push_back(Opened("u+1/x"));
  // The header name is in lower case here and "ETag" in other tests; both must be found.
  transport_->script.push_back(Reply(200, "", {{"etag", "\"abc\""}}));
  transport_->script.push_back(Completed("\"final\""));
  auto result = Client().UploadFile("dir/a b.png", path_);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->etag, "\"final\"");

  ASSERT_EQ(transport_->seen.size(), 3u);
  const HttpRequest& open = transport_->seen[0];
  EXPECT_EQ(open.method, "POST");
  // The key is encoded as a single path segment: '/' becomes %2F and the space %20.
  EXPECT_EQ(open.url, "https://b.example/dir%2Fa%20b.png?uploads");
  ASSERT_EQ(open.headers.fields().size(), 1u);
  EXPECT_EQ(open.headers.Get("User-Agent"), kUserAgent);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(open.body));

  const HttpRequest& part = transport_->seen[1];
  EXPECT_EQ(part.method, "PUT");
  // The upload id travels as it came, unencoded.
  EXPECT_EQ(part.url, "https://b.example/dir%2Fa%20b.png?partNumber=1&uploadId=u+1/x");
  EXPECT_EQ(part.headers.Get("Content-Length"), "5");
  // The header must be present with an empty value; a missing one would give an empty optional,
  // which is not equal to "".
  EXPECT_EQ(part.headers.Get("X-Ost-Content-Sha1"), "");
  EXPECT_EQ(part.headers.Get("User-Agent"), kUserAgent);
  const auto* range = std::get_if<FileRange>(&part.body);
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->offset, 0u);
  EXPECT_EQ(range->size, 5u);
  ASSERT_EQ(transport_->range_bytes.size(), 1u);
  EXPECT_EQ(transport_->range_bytes[0], storeclient_test::ReadFile(path_).value_or("-"));

  const HttpRequest& complete = transport_->seen[2];
  EXPECT_EQ(complete.method, "POST");
  EXPECT_EQ(complete.url, "https://b.example/dir%2Fa%20b.png?uploadId=u+1/x");
  const auto* xml = std::get_if<std::string>(&complete.body);
  ASSERT_NE(xml, nullptr);
  // The quotes belong to the ETag and are sent back with it, escaped as &#34;.
  EXPECT_EQ(*xml,
            "<CompleteMultipartUpload><Part><ETag>&#34;abc&#34;</ETag><PartNumber>1</PartNumber>"
            "</Part></CompleteMultipartUpload>");
  // The checksum covers the body exactly as sent, so any later change to the XML text would break
  // the match.
  EXPECT_EQ(complete.headers.Get("Content-MD5"), Md5Base64(*xml));
  EXPECT_EQ(complete.headers.Get("Content-Type"), "application/xml");
}

TEST_F(StoreClientTest, PartIsRetriedAfterNoReplyAndErrorStatus) {
  transport_->script.push_back(Opened("u1"));
  transport_->script.push_back(
      base::Fail(base::ErrorKind::kTransport, "Put \"https://b.example/k\": connection reset"));
  transport_->script.push_back(Reply(500, "<Error><Code>InternalError</Code></Error>"));
  transport_->script.push_back(Reply(200, "", {{"ETag", "\"e\""}}));
  transport_->script.push_back(Completed("\"f\""));
  auto result = Client().UploadFile("k", path_);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  // One open, three attempts at the part and one completion make five requests.
  ASSERT_EQ(transport_->seen.size(), 5u);
  // Index 0 is the open request. A retry repeats the same part number and starts again at the
  // beginning of the range, whatever the failed attempt may have sent.
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(transport_->seen[i].url, "https://b.example/k?partNumber=1&uploadId=u1");
    EXPECT_EQ(std::get<FileRange>(transport_->seen[i].body).offset, 0u);
  }
  EXPECT_NE(std::get<std::string>(transport_->seen[4].body).find("&#34;e&#34;"), std::string::npos);
}

// A part that was answered on its last attempt, even with an error status, does not end the
// upload. It goes into the completion without an ETag, and the error the caller sees is the
// store's refusal of that completion. Compare the "part without any reply" case in ErrorTexts,
// where no completion is sent.
TEST_F(StoreClientTest, PartWithErrorStatusJoinsCompletionWithoutETag) {
  transport_->script.push_back(Opened("u1"));
  for (int i = 0; i < kPartAttempts; ++i) transport_->script.push_back(Reply(503));
  transport_->script.push_back(Reply(400,
                                     "<Error><Code>InvalidPart</Code><Message>m</Message>"
                                     "<RequestId>r</RequestId><TraceId>t</TraceId></Error>"));
  auto result = Client().UploadFile("k", path_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(),
            "POST https://b.example/k?uploadId=u1: 400 InvalidPart(Message: m, RequestId: r, "
            "TraceId: t)");
  ASSERT_EQ(transport_->seen.size(), 5u);
  EXPECT_EQ(std::get<std::string>(transport_->seen[4].body),
            "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber></Part>"
            "</CompleteMultipartUpload>");
}

TEST_F(StoreClientTest, ErrorTexts) {
  // `requests` tells how far the upload got: 0 means it failed on the file before anything was
  // sent, 1 means it stopped at the open request.
  struct Case {
    std::string name;
    std::vector<base::Result<HttpReply>> script;
    std::string path;  // "" for the fixture's file
    std::string error;
    std::size_t requests;
  };
  // Long paths are cut to 4096 bytes before the dots: '/' plus 4095 letters in one case, the six
  // characters of "/proc/" plus 4090 letters in the other. For refusals, ids in the XML body win
  // over the headers, so "r1" is shown and not "header-id"; with no body the headers supply them.
  // A part that never gets a reply uses up three attempts after the open, hence four requests.
  const std::vector<Case> cases = {
      {"empty path", {}, "-", "filePath invalid", 0},
      {"missing file",
       {},
       "/nonexistent-dir/file",
       "open /nonexistent-dir/file: no such file or directory",
       0},
      {"directory", {}, "/tmp", "read /tmp: is a directory", 0},
      // A path no file can have is shown up to the longest one the system opens.
      {"8 MiB path",
       {},
       "/" + std::string(8u << 20, 'a'),
       "open /" + std::string(4095, 'a') + "...: file name too long",
       0},
      {"8 MiB path under /proc",
       {},
       "/proc/" + std::string(8u << 20, 'a'),
       "filePath /proc/" + std::string(4090, 'a') + "...: under /proc or /sys",
       0},
      {"open without reply",
       {base::Fail(base::ErrorKind::kTransport, "Post \"https://b.example/k\": could not connect")},
       "",
       "Post \"https://b.example/k\": could not connect",
       1},
      {"open refused with an XML body",
       {Reply(403,
              "<Error><Code>AccessDenied</Code><Message>denied</Message><RequestId>r1"
              "</RequestId><TraceId>t1</TraceId></Error>",
              {{"X-Ost-Request-Id", "header-id"}})},
       "",
       "POST https://b.example/k?uploads: 403 AccessDenied(Message: denied, RequestId: r1, "
       "TraceId: t1)",
       1},
      {"open refused without a body: ids from the headers",
       {Reply(503, "", {{"x-ost-request-id", "hr"}, {"X-OST-TRACE-ID", "ht"}})},
       "",
       "POST https://b.example/k?uploads: 503 (Message: , RequestId: hr, TraceId: ht)",
       1},
      {"open reply that is not the expected XML",
       {Reply(200, "<Other/>")},
       "",
       "expected element type <InitiateMultipartUploadResult> but have <Other>",
       1},
      {"part without any reply",
       {Opened("u1"), base::Fail(base::ErrorKind::kTransport, "a"),
        base::Fail(base::ErrorKind::kTransport, "b"), base::Fail(base::ErrorKind::kTransport, "c")},
       "",
       "UploadID u1, part 1 failed to get resp content.",
       4},
      {"complete with an empty ETag",
       {Opened("u1"), Reply(200, "", {{"ETag", "\"e\""}}), Completed("")},
       "",
       "response 200 OK, but body contains an error",
       3},
      {"complete without reply",
       {Opened("u1"), Reply(200, "", {{"ETag", "\"e\""}}),
        base::Fail(base::ErrorKind::kTransport, "Post \"https://b.example/k\": timeout")},
       "",
       "Post \"https://b.example/k\": timeout",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_->seen.clear();
    // The outcomes are copied, since the transport moves them out of its script while the table is
    // const.
    transport_->script.assign(c.script.begin(), c.script.end());
    // An empty `path` already stands for the fixture's file, so "-" marks the case that passes a
    // really empty one.
    std::string path = c.path.empty() ? path_ : (c.path == "-" ? "" : c.path);
    auto result = Client().UploadFile("k", path);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_EQ(transport_->seen.size(), c.requests);
  }
}

// The file is opened once, before the open request: every part and every retry reads that
// same file, even when another file takes its path or the path is removed mid-upload.
TEST_F(StoreClientTest, PartsReadTheFileOpenedAtTheStart) {
  const std::string original = storeclient_test::ReadFile(path_).value_or("-");
  // Nine bytes against the fixture's five: reading the wrong file would show in the size as well
  // as in the content.
  auto other = storeclient_test::MakeTempFile(9);
  ASSERT_TRUE(other.has_value());
  bool replaced = false;
  // Runs while the open request is being answered, so the swap falls between opening the file and
  // sending the first part. `replaced` limits it to that first request; a second rename would fail
  // because `other` is gone by then.
  transport_->before_reply = [&](const HttpRequest& request) {
    if (replaced) return;
    replaced = true;
    ASSERT_EQ(request.url, "https://b.example/k?uploads");
    // Another file of another size under the same name.
    ASSERT_EQ(::rename(other->c_str(), path_.c_str()), 0);
  };
  transport_->script.push_back(Opened("u1"));
  // The lost connection forces a second attempt, so both a first read and a retry happen after the
  // swap.
  transport_->script.push_back(base::Fail(base::ErrorKind::kTransport, "connection reset"));
  transport_->script.push_back(Reply(200, "", {{"ETag", "\"e\""}}));
  transport_->script.push_back(Completed("\"f\""));
  auto result = Client().UploadFile("k", path_);
  ASSERT_TRUE(result.has_value()) << result.error().text();
  // The old file has lost its name, but its data lasts as long as a descriptor is open on it.
  ASSERT_EQ(transport_->range_bytes.size(), 2u);
  EXPECT_EQ(transport_->range_bytes[0], original);
  EXPECT_EQ(transport_->range_bytes[1], original);
  EXPECT_EQ(std::get<FileRange>(transport_->seen[1].body).size, original.size());
}

// Zero bytes make zero parts: no PUT is sent, and the completion carries an empty list.
TEST_F(StoreClientTest, EmptyFileSendsOpenAndEmptyCompletion) {
  auto empty = storeclient_test::MakeTempFile(0);
  ASSERT_TRUE(empty.has_value());
  transport_->script.push_back(Opened("u1"));
  transport_->script.push_back(Completed("\"f\""));
  auto result = Client().UploadFile("k", *empty);
  ::unlink(empty->c_str());
  ASSERT_TRUE(result.has_value()) << result.error().text();
  ASSERT_EQ(transport_->seen.size(), 2u);
  EXPECT_EQ(std::get<std::string>(transport_->seen[1].body),
            "<CompleteMultipartUpload></CompleteMultipartUpload>");
}

// Answers from any number of threads: open and complete at once, every part with the
// ETag "e<number>" after a short wait, except the parts in `unanswered`, which get no reply.
// Records the completion bodies, the part numbers sent and the most parts it held at once.
class PartsTransport : public Transport {
 public:
  base::Result<HttpReply> RoundTrip(const HttpRequest& request) override {
    if (request.method == "POST") {
      // This answer touches no shared member, so it needs no lock.
      if (request.url.ends_with("?uploads")) return Opened("u1");
      std::lock_guard lock(mutex);
      completions.push_back(std::get<std::string>(request.body));
      return Completed("\"f\"");
    }
    // "partNumber=" has 11 characters, and stoi stops at the first non-digit:
    // "partNumber=13&uploadId=u1" gives 13.
    int number = std::stoi(request.url.substr(request.url.find("partNumber=") + 11));
    {
      // The block ends the lock before the wait. Holding it across the sleep would let parts
      // through one by one, and most_in_flight could never exceed 1.
      std::lock_guard lock(mutex);
      parts.push_back(number);
      most_in_flight = std::max(most_in_flight, ++in_flight);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Locked again for the counter; the part counts as in flight from the first lock to this one.
    std::lock_guard lock(mutex);
    --in_flight;
    if (unanswered.contains(number)) return base::Fail(base::ErrorKind::kTransport, "reset");
    return Reply(200, "", {{"ETag", "e" + std::to_string(number)}});
  }

  std::set<int> unanswered;
  std::mutex mutex;
  std::vector<int> parts;
  std::vector<std::string> completions;
  int in_flight = 0;
  int most_in_flight = 0;
};

TEST(PartsInFlightTest, CompletionInPartOrderWithAtMostTheGivenPartsInFlight) {
  auto path = storeclient_test::MakeTempFile((std::size_t{12} << 20) + 3);  // 13 parts
  ASSERT_TRUE(path.has_value());
  std::string expected = "<CompleteMultipartUpload>";
  for (int n = 1; n <= 13; ++n) {
    expected += fmt::format("<Part><ETag>e{0}</ETag><PartNumber>{0}</PartNumber></Part>", n);
  }
  expected += "</CompleteMultipartUpload>";
  // Values above kMaxPartsInFlight are held to that limit, which is why the bound checked below is
  // clamped.
  for (int in_flight : {1, 4, kMaxPartsInFlight, 99}) {
    SCOPED_TRACE(in_flight);
    auto transport = std::make_shared<PartsTransport>();
    auto result = StoreClient({"https", "b.example"}, transport).UploadFile("k", *path, in_flight);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    ASSERT_EQ(transport->completions.size(), 1u);
    // Parts may finish in any order, yet the completion must list them by number, each with its
    // own ETag.
    EXPECT_EQ(transport->completions[0], expected);
    EXPECT_EQ(transport->parts.size(), 13u);
    // Only an upper bound can be tested: how many threads really overlap depends on the scheduler.
    EXPECT_LE(transport->most_in_flight, std::clamp(in_flight, 1, kMaxPartsInFlight));
    // One at a time keeps the number order exactly.
    if (in_flight == 1)
      EXPECT_TRUE(std::is_sorted(transport->parts.begin(), transport->parts.end()));
  }
  ::unlink(path->c_str());
}

TEST(PartsInFlightTest, LowestPartWithoutReplyFailsTheUploadBeforeCompletion) {
  auto path = storeclient_test::MakeTempFile(std::size_t{20} << 20);  // 20 parts
  ASSERT_TRUE(path.has_value());
  for (int in_flight : {1, 8}) {
    SCOPED_TRACE(in_flight);
    auto transport = std::make_shared<PartsTransport>();
    // With eight in flight, 6 may fail before 5 does. The error must still name 5, so the text
    // does not depend on timing.
    transport->unanswered = {5, 6};
    auto result = StoreClient({"https", "b.example"}, transport).UploadFile("k", *path, in_flight);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "UploadID u1, part 5 failed to get resp content.");
    EXPECT_TRUE(transport->completions.empty());
    // A part counts as unanswered only after its full number of attempts.
    EXPECT_EQ(std::count(transport->parts.begin(), transport->parts.end(), 5), kPartAttempts);
    // One at a time, nothing after the failed part is sent.
    if (in_flight == 1) EXPECT_EQ(transport->parts.back(), 5);
  }
  ::unlink(path->c_str());
}

}  // namespace
}  // namespace storeclient
