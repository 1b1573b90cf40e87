// The HTTP layer's limits against hostile and slow clients: bounded lines, routing before
// the body, time limits while a request is under way, large bodies off the I/O threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "integration/console_capture.h"
#include "integration/test_server.h"
#include "integration/tls_client.h"
#include "web/context.h"
#include "web/limits.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Connection;
using testing_support::ConsoleCapture;
using testing_support::HttpReply;
using testing_support::Pki;
using testing_support::SendRequest;
using testing_support::TestServer;
using testing_support::TlsClient;

constexpr std::string_view kAbcDigest =
    "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";
constexpr std::string_view kTooLargeReply = R"({"err":"http: request body too large"})";

std::promise<void>* inline_entered = nullptr;
std::shared_future<void>* inline_release = nullptr;
void InlineWaitsForRelease(web::Context& ctx) {
  inline_entered->set_value();
  inline_release->wait();
  ctx.Write(200, "text/plain", std::to_string(ctx.request().body.size()));
}

// Sends `bytes` (the server may stop taking them) and reads the reply, or gives the error.
base::Result<HttpReply> Exchange(std::uint16_t port, std::string_view bytes) {
  BASE_ASSIGN_OR_RETURN(Connection connection, Connection::Open(port));
  (void)connection.Send(bytes);
  return connection.ReadReply();
}

std::string Head(std::string_view request_line, std::string_view fields) {
  return std::string(request_line) + " HTTP/1.1\r\nHost: x\r\n" + std::string(fields) + "\r\n";
}

class LimitsTest : public ::testing::Test {
 protected:
  TestServer server_{{{"POST", "/test/inline-block", InlineWaitsForRelease}}};
};

TEST_F(LimitsTest, ChunkSizeLinesAndTrailersAreBounded) {
  const std::string chunked =
      Head("POST /sm3Hash", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n");
  const std::string filler(64 << 10, 'a');  // four times the limit
  struct Case {
    std::string name;
    std::string bytes;
  };
  const Case cases[] = {
      {"chunk-size line that never ends", chunked + "1;" + filler},
      {"chunk extension that never ends", chunked + "1;ext=\"" + filler},
      {"trailer field that never ends", chunked + "0\r\nX-T: " + filler},
      {"trailer section that never ends",
       [&] {
         std::string many = chunked + "0\r\n";
         while (many.size() < filler.size()) many += "X-A: b\r\n";
         return many;
       }()},
      {"chunk size that is no number", chunked + "zz\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = Exchange(server_.port(), c.bytes);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(reply->Header("Connection"), "close");
  }

  // A chunked body with an extension and a trailer is served; the trailer's fields are not
  // the head's: its Content-Type does not turn the form decoder into the JSON one.
  const std::string json = R"({"data":"YWJj"})";
  ConsoleCapture capture(1);
  auto served =
      Exchange(server_.port(), chunked + "5;name=value\r\n" + json.substr(0, 5) + "\r\n" + "a\r\n" +
                                   json.substr(5) + "\r\n0\r\nX-Trailer: 1\r\n\r\n");
  auto trailer_only =
      Exchange(server_.port(), Head("POST /sm3Hash", "Transfer-Encoding: chunked\r\n") + "f\r\n" +
                                   json + "\r\n0\r\nContent-Type: application/json\r\n\r\n");
  capture.Finish();
  ASSERT_TRUE(served.has_value()) << served.error().text();
  EXPECT_EQ(served->body, R"({"digest":")" + std::string(kAbcDigest) + R"(","err":""})");
  ASSERT_TRUE(trailer_only.has_value()) << trailer_only.error().text();
  EXPECT_EQ(
      trailer_only->body,
      R"({"err":"Key: 'SM3HashReq.Data' Error:Field validation for 'Data' failed on the 'required' tag"})");
}

// Each limit of web/limits.h at its boundary, at and one past, however the request
// arrives: whole in one write on a fresh connection, whole behind another request (then it
// is at hand in full once that one is answered), and in two writes split inside the
// bounded part.
TEST_F(LimitsTest, EachLimitHoldsAtItsBoundaryHoweverTheRequestArrives) {
  const std::string chunked =
      Head("POST /sm3Hash", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n");
  const std::string json = R"({"data":"YWJj"})";
  const std::string digest_reply = R"({"digest":")" + std::string(kAbcDigest) + R"(","err":""})";
  // A chunk-size line of `bytes` with its CRLF: the size, then an extension that fills it.
  auto size_line = [](std::string_view size, std::size_t bytes) {
    const std::string start = std::string(size) + ";x=";
    return start + std::string(bytes - start.size() - 2, 'e') + "\r\n";
  };
  // The end of the last chunk's data, the last-chunk line and a trailer section: `bytes` in
  // all, the final CRLF included (what the parser holds until the section is complete).
  auto trailer = [](std::size_t bytes) {
    const std::string start = "\r\n0\r\nX-T: ";
    return start + std::string(bytes - start.size() - 4, 't') + "\r\n\r\n";
  };
  // A head of `bytes` with its final CRLF, padded by fields of 8 KiB at most.
  auto head_of = [](std::size_t bytes) {
    std::string head = "GET /alive HTTP/1.1\r\nHost: x\r\n";
    const std::string field = "X-Pad: ";
    while (head.size() + 2 < bytes) {
      const std::size_t value =
          std::min<std::size_t>(8 << 10, bytes - 2 - head.size() - field.size() - 2);
      head += field + std::string(value, 'p') + "\r\n";
    }
    return head + "\r\n";
  };
  // A URL-encoded body of `bytes` for sm3Hash: one value, whose digest the reply shows.
  auto form = [](std::size_t bytes) {
    return Head("POST /sm3Hash",
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                    std::to_string(bytes) + "\r\n") +
           "Data=" + std::string(bytes - 5, 'f');
  };
  // An unused body of `bytes`: read and dropped at or below the limit, so the connection
  // stays; left unread past it, so the connection closes.
  auto unused = [](std::uint64_t bytes) {
    return Head("POST /nope", "Content-Length: " + std::to_string(bytes) + "\r\n") +
           std::string(bytes, 'u');
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::size_t split;  // where the write is cut when sent in two
    int status;
    bool closes;
    std::string body;  // empty: not checked
  };
  const std::size_t line = web::kMaxChunkLineBytes;
  const std::size_t head = web::kMaxHeaderBytes;
  const Case cases[] = {
      {"chunk-size line at the limit", chunked + size_line("f", line) + json + "\r\n0\r\n\r\n",
       chunked.size() + line / 2, 200, false, digest_reply},
      {"chunk-size line one past", chunked + size_line("f", line + 1) + json + "\r\n0\r\n\r\n",
       chunked.size() + line / 2, 400, true, ""},
      {"trailer section at the limit", chunked + "f\r\n" + json + trailer(line),
       chunked.size() + 20 + line / 2, 200, false, digest_reply},
      {"trailer section one past", chunked + "f\r\n" + json + trailer(line + 1),
       chunked.size() + 20 + line / 2, 400, true, ""},
      {"head at the limit", head_of(head), head / 2, 200, false, "ok"},
      {"head one past", head_of(head + 1), head / 2, 431, true, ""},
      {"URL-encoded body at the limit", form(web::kMaxFormBodyBytes), web::kMaxFormBodyBytes / 2,
       200, false, ""},
      {"URL-encoded body one past", form(web::kMaxFormBodyBytes + 1), web::kMaxFormBodyBytes / 2,
       200, true, std::string(kTooLargeReply)},
      {"unused body at the limit", unused(web::kMaxUnusedBodyBytes), web::kMaxUnusedBodyBytes / 2,
       404, false, ""},
      {"unused body one past", unused(web::kMaxUnusedBodyBytes + 1), web::kMaxUnusedBodyBytes / 2,
       404, true, ""},
  };
  const std::string before = Head("GET /alive", "");
  enum class Way { kWhole, kBehindAnother, kInTwoWrites };
  for (const Case& c : cases) {
    for (Way way : {Way::kWhole, Way::kBehindAnother, Way::kInTwoWrites}) {
      SCOPED_TRACE(c.name + (way == Way::kWhole           ? ", whole"
                             : way == Way::kBehindAnother ? ", whole behind another request"
                                                          : ", in two writes"));
      auto connection = Connection::Open(server_.port());
      ASSERT_TRUE(connection.has_value()) << connection.error().text();
      ConsoleCapture capture(1);
      std::string_view bytes = c.bytes;
      base::Status sent;
      if (way == Way::kWhole) {
        sent = connection->Send(bytes);
      } else if (way == Way::kBehindAnother) {
        sent = connection->Send(before + c.bytes);
      } else {
        sent = connection->Send(bytes.substr(0, c.split));
        std::this_thread::sleep_for(50ms);
        if (sent.has_value()) sent = connection->Send(bytes.substr(c.split));
      }
      if (way == Way::kBehindAnother) {
        auto first = connection->ReadReply();
        ASSERT_TRUE(first.has_value()) << first.error().text();
        EXPECT_EQ(first->body, "ok");
      }
      auto reply = connection->ReadReply();
      capture.Finish();
      if (!c.closes) {
        ASSERT_TRUE(sent.has_value()) << sent.error().text();
      }
      ASSERT_TRUE(reply.has_value()) << reply.error().text();
      EXPECT_EQ(reply->status, c.status);
      if (!c.body.empty()) {
        EXPECT_EQ(reply->body, c.body);
      }
      EXPECT_EQ(reply->Header("Connection") == "close", c.closes);
      if (!c.closes) {
        // The connection goes on serving.
        ASSERT_TRUE(connection->Send(before).has_value());
        auto next = connection->ReadReply();
        ASSERT_TRUE(next.has_value()) << next.error().text();
        EXPECT_EQ(next->body, "ok");
      }
    }
  }
}

TEST_F(LimitsTest, RouteDecidesFromTheHeadBeforeReadingALongBody) {
  // Only heads are sent: a reply that waited for the declared body would never come.
  const std::string kEightGiB = "Content-Length: 8589934592\r\n";
  struct Case {
    std::string name;
    std::string head;
    int status;
    std::string body;     // empty: not checked
    std::string console;  // the handler's line, or empty
  };
  const Case cases[] = {
      {"GET /alive", Head("GET /alive", kEightGiB), 200, "ok", ""},
      {"no route", Head("POST /nope", kEightGiB), 404, "404 page not found", ""},
      {"redirect", Head("POST /sm3Hash/", kEightGiB), 307, "", ""},
      {"body of a type the route ignores",
       Head("POST /sm3Hash", "Content-Type: text/plain\r\n" + kEightGiB), 200,
       R"({"err":"Key: 'SM3HashReq.Data' Error:Field validation for 'Data' failed on the 'required' tag"})",
       ""},
      {"JSON beyond 32 MiB",
       Head("POST /sm3Hash", "Content-Type: application/json\r\nContent-Length: 33554433\r\n"), 200,
       std::string(kTooLargeReply), "SM3Hash ShouldBind err http: request body too large"},
      {"JSON beyond 32 MiB, expecting 100-continue",
       Head("POST /deriveKeyPair",
            "Content-Type: application/json\r\nExpect: 100-continue\r\n" + kEightGiB),
       200, std::string(kTooLargeReply),
       "DeriveKeyPair ShouldBind err http: request body too large"},
      {"URL-encoded beyond 10 MiB",
       Head("POST /sm3Hash",
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 10485761\r\n"),
       200, std::string(kTooLargeReply), "SM3Hash ShouldBind err http: request body too large"},
      {"multipart beyond the spill limit",
       Head("POST /uploadFileToOst",
            "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 68719476737\r\n"),
       413, "413 Payload Too Large", ""},
      {"multipart beyond 32 MiB on a route that takes no file",
       Head("POST /sm3Hash",
            "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 33554433\r\n"),
       200, std::string(kTooLargeReply), "SM3Hash ShouldBind err http: request body too large"},
      {"multipart of another spelling beyond 32 MiB, read by the form decoder",
       Head("POST /deriveKeyPair", "Content-Type: Multipart/Form-Data; boundary=x\r\n" + kEightGiB),
       200, std::string(kTooLargeReply),
       "DeriveKeyPair ShouldBind err http: request body too large"},
      {"a route without a body", Head("POST /createMnemonic", kEightGiB), 200, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = Connection::Open(server_.port());
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    ConsoleCapture capture(1);
    ASSERT_TRUE(connection->Send(c.head).has_value());
    auto reply = connection->ReadReply();
    std::string console = capture.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(reply->body, c.body);
    }
    EXPECT_EQ(reply->Header("Connection"), "close");
    if (!c.console.empty()) {
      EXPECT_TRUE(console.starts_with(c.console + "[WALLETD]")) << console;
    }
    auto rest = connection->ReadUntilClosed();
    ASSERT_TRUE(rest.has_value()) << rest.error().text();
    EXPECT_EQ(*rest, "");  // no 100 Continue, nothing after the reply
  }
}

TEST_F(LimitsTest, ChunkedBodiesAreCutWhereTheRouteStopsUsingThem) {
  auto chunked = [](std::string_view request_line, std::string_view fields, std::size_t bytes) {
    std::string request =
        Head(request_line, std::string(fields) + "Transfer-Encoding: chunked\r\n");
    const std::string chunk(64 << 10, ' ');
    for (std::size_t sent = 0; sent < bytes; sent += chunk.size()) {
      request += "10000\r\n" + chunk + "\r\n";
    }
    return request + "0\r\n\r\n";
  };
  ConsoleCapture capture(1);
  auto alive = Exchange(server_.port(), chunked("GET /alive", "", 1 << 20));
  auto json = Exchange(server_.port(),
                       chunked("POST /sm3Hash", "Content-Type: application/json\r\n", 33 << 20));
  auto multipart = Exchange(
      server_.port(),
      chunked("POST /sm3Hash", "Content-Type: multipart/form-data; boundary=x\r\n", 33 << 20));
  capture.Finish();
  ASSERT_TRUE(alive.has_value()) << alive.error().text();
  EXPECT_EQ(alive->body, "ok");
  EXPECT_EQ(alive->Header("Connection"), "close");
  ASSERT_TRUE(json.has_value()) << json.error().text();
  EXPECT_EQ(json->body, kTooLargeReply);
  EXPECT_EQ(json->Header("Connection"), "close");
  ASSERT_TRUE(multipart.has_value()) << multipart.error().text();
  EXPECT_EQ(multipart->body, kTooLargeReply);
  EXPECT_EQ(multipart->Header("Connection"), "close");
}

TEST_F(LimitsTest, ShortUnusedBodiesAreReadAndTheConnectionStays) {
  auto connection = Connection::Open(server_.port());
  ASSERT_TRUE(connection.has_value()) << connection.error().text();
  const std::string body(100 << 10, 'b');
  ConsoleCapture capture(1);
  ASSERT_TRUE(
      connection
          ->Send(Head("POST /nope", "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                 body + Head("GET /alive", "Content-Length: 5\r\n") + "hello")
          .has_value());
  auto not_found = connection->ReadReply();
  auto alive = connection->ReadReply();
  capture.Finish();
  ASSERT_TRUE(not_found.has_value()) << not_found.error().text();
  EXPECT_EQ(not_found->status, 404);
  EXPECT_EQ(not_found->Header("Connection"), std::nullopt);
  ASSERT_TRUE(alive.has_value()) << alive.error().text();
  EXPECT_EQ(alive->body, "ok");
}

TEST_F(LimitsTest, LargeBodiesOfInlineRoutesAreServedOffTheIoThreads) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  inline_entered = &entered;
  inline_release = &released;

  ConsoleCapture capture(1);
  const std::string body((300 << 10), 'x');
  auto blocked = std::async(std::launch::async, [&] {
    return SendRequest(server_.port(), "POST", "/test/inline-block", body);
  });
  entered.get_future().wait();
  // The route runs on the I/O thread, but its body is large: every I/O thread stays free meanwhile.
  std::vector<int> statuses = testing_support::ConcurrentAliveStatuses(server_.port(), 8);
  release.set_value();
  auto finished = blocked.get();
  capture.Finish();
  EXPECT_EQ(statuses, std::vector<int>(8, 200));
  ASSERT_TRUE(finished.has_value()) << finished.error().text();
  EXPECT_EQ(finished->body, std::to_string(body.size()));
}

// Over TLS, with short limits: a handshake must be complete 500 ms after the accept, a
// head 1 s after its first byte. The head's limit counts from its first byte after the
// handshake, and the handshake's limit ends with the handshake.
class TlsTimeLimitsTest : public ::testing::Test {
 protected:
  static web::TlsFiles Files(const Pki& pki) {
    return {{pki.Path("server.pem"), "--tls-cert"}, {pki.Path("server.key"), "--tls-key"}, {}};
  }
  static void SetUpTestSuite() {
    pki_ = std::make_unique<Pki>();
    pki_->MakeCa("ca");
    pki_->MakeCertificate("server", "localhost", "ca");
  }
  static void TearDownTestSuite() { pki_.reset(); }

  static std::unique_ptr<Pki> pki_;
  TestServer server_{{}, {.limits = {.head = 1s, .tls_handshake = 500ms}, .tls = Files(*pki_)}};
};

std::unique_ptr<Pki> TlsTimeLimitsTest::pki_;

TEST_F(TlsTimeLimitsTest, HandshakesThatDoNotFinishAreClosedAtTheirLimit) {
  // Nothing at all, the start of a ClientHello, and plain HTTP.
  for (const std::string& bytes : {std::string(), std::string("\x16\x03\x01\x02\x00\x01", 6),
                                   std::string("GET /alive HTTP/1.1\r\nHost: x\r\n\r\n")}) {
    SCOPED_TRACE(bytes.size());
    auto connection = Connection::Open(server_.port());
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    if (!bytes.empty()) ASSERT_TRUE(connection->Send(bytes).has_value());
    auto start = std::chrono::steady_clock::now();
    auto rest = connection->ReadUntilClosed();  // gives up after 10 s
    ASSERT_TRUE(rest.has_value()) << rest.error().text();
    EXPECT_EQ(rest->find("HTTP/1.1"), std::string::npos) << *rest;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  auto client = TlsClient::Connect(server_.port(), pki_->Path("ca.pem"));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->Get("/alive"), "ok");
}

TEST_F(TlsTimeLimitsTest, HeadLimitCountsFromTheFirstByteAfterTheHandshake) {
  // Idle after the handshake past both limits, then a request: served.
  auto idle = TlsClient::Connect(server_.port(), pki_->Path("ca.pem"));
  ASSERT_NE(idle, nullptr);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(idle->Get("/alive"), "ok");
  // A head that stops: closed without a reply once its limit has passed.
  auto stopped = TlsClient::Connect(server_.port(), pki_->Path("ca.pem"));
  ASSERT_NE(stopped, nullptr);
  ASSERT_TRUE(stopped->Send("GET /alive HTTP/1.1\r\nHost:"));
  auto start = std::chrono::steady_clock::now();
  auto rest = stopped->ReadToClose(8s);
  ASSERT_TRUE(rest.has_value()) << "a stopped head kept its TLS connection open";
  EXPECT_EQ(*rest, "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

// Time limits, made short: a head must be complete 1 s after its first byte, a body must
// bring a byte every 2 s (long enough for a loaded machine to keep a 100 ms trickle going).
class TimeLimitsTest : public ::testing::Test {
 protected:
  TestServer server_{{}, {.limits = {.head = 1s, .body_idle = 2s, .linger = 200ms}}};

  // Sends `bytes` one at a time, `gap` apart, on a thread of its own; it stops early when
  // a send fails. Gives whether it sent them all.
  std::future<bool> Trickle(Connection& connection, std::string bytes,
                            std::chrono::milliseconds gap) {
    return std::async(std::launch::async, [&connection, bytes = std::move(bytes), gap] {
      for (char byte : bytes) {
        if (!connection.Send(std::string_view(&byte, 1)).has_value()) return false;
        std::this_thread::sleep_for(gap);
      }
      return true;
    });
  }
};

TEST_F(TimeLimitsTest, UnfinishedHeadsAndStalledBodiesCloseTheConnection) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  const Case cases[] = {
      {"head that stops", "GET /alive HTTP/1.1\r\nHost:"},
      {"body that stops",
       Head("POST /sm3Hash", "Content-Type: application/json\r\nContent-Length: 20\r\n") + "{\"da"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connection = Connection::Open(server_.port());
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    ASSERT_TRUE(connection->Send(c.bytes).has_value());
    auto rest = connection->ReadUntilClosed();  // gives up after 10 s
    ASSERT_TRUE(rest.has_value()) << rest.error().text();
    EXPECT_EQ(*rest, "");
  }
}

TEST_F(TimeLimitsTest, AHeadMustBeCompleteInTimeHoweverSlowlyItMoves) {
  auto connection = Connection::Open(server_.port());
  ASSERT_TRUE(connection.has_value()) << connection.error().text();
  // One byte every 100 ms for 7 s: each read brings a byte, but the head takes too long.
  std::string head = "GET /alive HTTP/1.1\r\nX-Slow: " + std::string(60, 'a') + "\r\n\r\n";
  auto trickle = Trickle(*connection, head, 100ms);
  auto rest = connection->ReadUntilClosed();
  ASSERT_TRUE(rest.has_value()) << rest.error().text();
  EXPECT_EQ(*rest, "");
  EXPECT_FALSE(trickle.get());  // closed before the head was all sent
}

TEST_F(TimeLimitsTest, ABodyThatKeepsMovingAndAnIdleConnectionAreServed) {
  auto connection = Connection::Open(server_.port());
  ASSERT_TRUE(connection.has_value()) << connection.error().text();
  ConsoleCapture capture(1);
  const std::string json = R"({"data":"YWJj"}                         )";
  ASSERT_TRUE(
      connection
          ->Send(Head("POST /sm3Hash", "Content-Type: application/json\r\nContent-Length: " +
                                           std::to_string(json.size()) + "\r\n"))
          .has_value());
  // 40 bytes 100 ms apart: the body takes twice its limit, but never stalls.
  EXPECT_TRUE(Trickle(*connection, json, 100ms).get());
  auto slow = connection->ReadReply();
  // Idle between requests for longer than either limit: no limit applies there.
  std::this_thread::sleep_for(2500ms);
  ASSERT_TRUE(connection->Send(Head("GET /alive", "")).has_value());
  auto after_idle = connection->ReadReply();
  capture.Finish();
  ASSERT_TRUE(slow.has_value()) << slow.error().text();
  EXPECT_EQ(slow->body, R"({"digest":")" + std::string(kAbcDigest) + R"(","err":""})");
  ASSERT_TRUE(after_idle.has_value()) << after_idle.error().text();
  EXPECT_EQ(after_idle->body, "ok");
}

// A reply must keep moving: made short, the send time limit is 1 s. The large reply is
// larger than what the kernel buffers of both ends can hold; the 1 MiB one fits in the
// server's send buffer alone, were the kernel let take it whole (web::kMaxUnsentBytes).
constexpr std::size_t kLargeReplyBytes = 16u << 20;
constexpr std::size_t kMiBReplyBytes = 1u << 20;
void LargeReply(web::Context& ctx) {
  ctx.Write(200, "text/plain", std::string(kLargeReplyBytes, 'r'));
}
void MiBReply(web::Context& ctx) { ctx.Write(200, "text/plain", std::string(kMiBReplyBytes, 'r')); }

class SendTimeLimitTest : public ::testing::Test {
 protected:
  TestServer server_{{{"GET", "/test/large", LargeReply}, {"GET", "/test/mib", MiBReply}},
                     {.limits = {.send_idle = 1s}}};

  // Sends GET `path` whole (served at once) or its head in two pieces (the request
  // suspends), on a connection with a receive buffer of `receive_buffer_bytes`.
  Connection Ask(bool in_pieces, int receive_buffer_bytes, std::string_view path = "/test/large") {
    auto connection = Connection::Open(server_.port(), receive_buffer_bytes);
    EXPECT_TRUE(connection.has_value()) << connection.error().text();
    const std::string head = Head("GET " + std::string(path), "");
    if (in_pieces) {
      EXPECT_TRUE(connection->Send(head.substr(0, 10)).has_value());
      std::this_thread::sleep_for(50ms);
      EXPECT_TRUE(connection->Send(head.substr(10)).has_value());
    } else {
      EXPECT_TRUE(connection->Send(head).has_value());
    }
    return std::move(*connection);
  }
};

TEST_F(SendTimeLimitTest, AReplyNobodyReadsClosesTheConnection) {
  struct Case {
    std::string_view path;
    std::size_t bytes;
    bool in_pieces;
  };
  const Case kCases[] = {{"/test/large", kLargeReplyBytes, false},
                         {"/test/large", kLargeReplyBytes, true},
                         {"/test/mib", kMiBReplyBytes, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.path) + (c.in_pieces ? ", head in pieces" : ", request whole"));
    ConsoleCapture capture(1);
    Connection connection = Ask(c.in_pieces, 64 << 10, c.path);
    std::this_thread::sleep_for(2500ms);  // longer than the limit, reading nothing
    std::size_t received = 0;
    base::Result<std::size_t> read;
    while ((read = connection.ReadOnce()).has_value() && *read > 0) received += *read;
    capture.Finish();
    // The reset ends the stream early, or drops what the client had not read yet; a server
    // that kept waiting would let the rest come, and then time out this read after 10 s.
    EXPECT_LT(received, c.bytes);
    if (!read.has_value()) {
      EXPECT_NE(read.error().text().find("reset"), std::string::npos) << read.error().text();
    }
  }
}

TEST_F(SendTimeLimitTest, ASlowReaderThatKeepsReadingGetsTheWholeReply) {
  for (bool in_pieces : {false, true}) {
    SCOPED_TRACE(in_pieces ? "head in pieces" : "request whole");
    ConsoleCapture capture(1);
    Connection connection = Ask(in_pieces, 2 << 20);
    // A read of at most 1 MiB every 100 ms: the reply takes longer than the limit, but never
    // stalls for it.
    std::size_t received = 0;
    int reads = 0;
    while (received < kLargeReplyBytes + 64) {
      auto read = connection.ReadOnce();
      ASSERT_TRUE(read.has_value()) << read.error().text();
      if (*read == 0) break;
      received += *read;
      ++reads;
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_GT(reads, 10);  // more than ten pauses: longer than the limit in all
    auto reply = connection.ReadReply();
    capture.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->body.size(), kLargeReplyBytes);
    // The connection stays open for the next request.
    ASSERT_TRUE(connection.Send(Head("GET /alive", "")).has_value());
    auto alive = connection.ReadReply();
    ASSERT_TRUE(alive.has_value()) << alive.error().text();
    EXPECT_EQ(alive->body, "ok");
  }
}

}  // namespace
