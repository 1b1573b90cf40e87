/*
 * Runs the HTTP server in-process and talks to it over real sockets, checking replies together
 * with the console lines they cause. Most tests start a capture, send a request, finish the
 * capture and then compare the log with a pattern built by one shared helper. Tests of blocking
 * and full pools hold handlers at a known point through file-level pointers to futures, which must
 * be set before the request goes out. Such tests wait until a handler has begun, check what other
 * clients see, and then release it. Raw connections are used where the exact bytes, their timing
 * or the reuse of a connection matter.
 */
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ctrl/heartbeat.h"
#include "integration/console_capture.h"
#include "integration/test_server.h"
#include "web/context.h"
#include "web/limits.h"
#include "web/request_logger.h"
#include "web/server.h"

namespace {

using testing_support::Connection;
using testing_support::ConsoleCapture;
using testing_support::SendRequest;
using testing_support::TestServer;

// Test-only routes: they exist in these tests and nowhere else.
void Panics(web::Context&) { throw std::runtime_error("something went badly wrong"); }
void Posted(web::Context& ctx) { ctx.Write(200, "text/plain", "posted"); }
// Answers with the body's size and where the server kept it, for example "5 memory" or "41943043
// spilled", so a test can see from outside whether the body went to disk.
void BodyFacts(web::Context& ctx) {
  const web::RequestBody& body = ctx.request().body;
  ctx.Write(200, "text/plain",
            std::to_string(body.size()) + (body.in_memory() ? " memory" : " spilled"));
}

// Handlers are plain functions without captures, so a test hands them its promise and future
// through these pointers. They point at the test's locals and must be set before the request is
// sent.
std::promise<void>* blocking_entered = nullptr;
std::shared_future<void>* blocking_release = nullptr;
// Reports its entry before it waits, so a test that sees the promise fulfilled knows that a thread
// is taken. A promise can be fulfilled only once, so each request to this route needs a new one.
void WaitsForRelease(web::Context& ctx) {
  blocking_entered->set_value();
  blocking_release->wait();
  ctx.Write(200, "text/plain", "released");
}

// Holds every request until the test releases them all.
std::atomic<int> held_entered{0};
// Shared so that several handlers can wait on the same release; HeldRequests points it at its own
// future.
std::shared_future<void>* held_release = nullptr;
// Counts itself before waiting, which lets the test tell requests that hold a thread from those
// still queued or refused.
void HeldUntilReleased(web::Context& ctx) {
  ++held_entered;
  held_release->wait();
  ctx.Write(200, "text/plain", "released");
}

// The fourth field names the pool a handler runs on. The held handler is registered once per pool,
// so a test can fill either one and leave the other free.
std::vector<testing_support::TestRoute> TestRoutes() {
  return {
      {"GET", "/test/panic", Panics},
      {"POST", "/test/post", Posted},
      {"POST", "/test/body", BodyFacts},
      {"POST", "/test/block", WaitsForRelease, web::Execution::kWaitPool},
      {"POST", "/test/cpu-held", HeldUntilReleased, web::Execution::kCpuPool},
      {"POST", "/test/wait-held", HeldUntilReleased, web::Execution::kWaitPool},
  };
}

// A new server for every test, so connections and threads used by one test do not carry over to
// the next.
class ServerTest : public ::testing::Test {
 protected:
  TestServer server_{TestRoutes()};
};

// "[WALLETD] 2026/01/02 - 15:04:05 | 200 |       12.3µs |       127.0.0.1 | GET      "/alive"\n"
std::regex LogLinePattern(int status, const std::string& client, const std::string& method,
                          const std::string& quoted_path) {
  std::string padded_method = method + std::string(method.size() < 7 ? 7 - method.size() : 0, ' ');
  std::string padded_client =
      std::string(client.size() < 15 ? 15 - client.size() : 0, ' ') + client;
  auto escape = [](const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  };
  // The latency may take 13 or 14 bytes because µ is two bytes in UTF-8 and the regex counts
  // bytes. The line feed is part of the pattern, so regex_match accepts exactly one line.
  return std::regex("\\[WALLETD\\] \\d{4}/\\d\\d/\\d\\d - \\d\\d:\\d\\d:\\d\\d \\| " +
                    std::to_string(status) + " \\| [^|]{13,14} \\| " + escape(padded_client) +
                    " \\| " + escape(padded_method) + "  " + escape(quoted_path) + "\n");
}

TEST_F(ServerTest, AliveAnswersOkAndLogsOneLine) {
  // The capture has to be in place before the request is sent, or the line could be written before
  // anyone collects it.
  ConsoleCapture stdout_capture(1);
  auto reply = SendRequest(server_.port(), "GET", "/alive");
  std::string logged = stdout_capture.Finish();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(reply->body, "ok");
  EXPECT_TRUE(std::regex_match(logged, LogLinePattern(200, "127.0.0.1", "GET", "\"/alive\"")))
      << logged;
  EXPECT_EQ(logged.find('\x1b'), std::string::npos);  // not a terminal: no colours
}

TEST_F(ServerTest, UnroutedRequestsGet404AndALogLine) {
  struct Case {
    const char* method;
    const char* target;
  };
  // Shows that the method and the path must both fit exactly: a GET route does not answer HEAD or
  // OPTIONS, letter case counts, a wrong method gives 404, and PUT /alive/ gets no redirect
  // because no PUT route exists without the slash.
  const Case kCases[] = {
      {"POST", "/alive"}, {"HEAD", "/alive"},    {"OPTIONS", "/alive"}, {"GET", "/ALIVE"},
      {"GET", "/"},       {"GET", "/test/post"}, {"PUT", "/alive/"},    {"GET", "//alive"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    ConsoleCapture stdout_capture(1);
    auto reply = SendRequest(server_.port(), c.method, c.target);
    std::string logged = stdout_capture.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->Header("Content-Type"), "text/plain");
    // "404 page not found" is 18 bytes. HEAD reports the same length although its body is empty.
    EXPECT_EQ(reply->Header("Content-Length"), "18");
    EXPECT_EQ(reply->body, std::string(c.method) == "HEAD" ? "" : "404 page not found");
    EXPECT_TRUE(std::regex_match(
        logged, LogLinePattern(404, "127.0.0.1", c.method, "\"" + std::string(c.target) + "\"")))
        << logged;
  }
}

TEST_F(ServerTest, TrailingSlashRedirectsWithoutLogLine) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* location;
    const char* body;
  };
  // GET is redirected with 301, POST with 307, which tells the client to repeat the same method
  // and body. The query is kept in both places, but its ampersand is escaped only in the HTML, not
  // in the Location header.
  const Case kCases[] = {
      {"GET", "/alive/", 301, "/alive", "<a href=\"/alive\">Moved Permanently</a>.\n\n"},
      {"GET", "/alive/?a=1&b=2", 301, "/alive?a=1&b=2",
       "<a href=\"/alive?a=1&amp;b=2\">Moved Permanently</a>.\n\n"},
      {"POST", "/test/post/", 307, "/test/post", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    ConsoleCapture stdout_capture(1);
    auto reply = SendRequest(server_.port(), c.method, c.target, "{}");
    std::string logged = stdout_capture.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->Header("Location"), c.location);
    EXPECT_EQ(reply->body, c.body);
    if (c.status == 301) {
      EXPECT_EQ(reply->Header("Content-Type"), "text/html; charset=utf-8");
    }
    EXPECT_EQ(logged, "");
  }
}

TEST_F(ServerTest, LogLineShowsQueryAndForwardedClient) {
  ConsoleCapture stdout_capture(1);
  // The target carries an escaped space and a bare quote: the log must show the first as sent and
  // put a backslash before the second. Of the two forwarded addresses, the first is logged as the
  // client.
  auto reply = SendRequest(server_.port(), "GET", "/alive?x=1&y=%20\"", "",
                           {{"X-Forwarded-For", "10.0.0.1, 10.0.0.2"}});
  std::string logged = stdout_capture.Finish();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(
      std::regex_match(logged, LogLinePattern(200, "10.0.0.1", "GET", R"("/alive?x=1&y=%20\"")")))
      << logged;
}

TEST_F(ServerTest, BadRequestsDoNotDisturbOtherConnections) {
  // A request left half-sent on one connection while others misbehave.
  auto waiting = Connection::Open(server_.port());
  ASSERT_TRUE(waiting.has_value()) << waiting.error().text();
  // The empty line that ends the head is left out, so the server has to keep this request pending
  // through all the bad ones below.
  ASSERT_TRUE(waiting->Send("GET /alive HTTP/1.1\r\nHost: x\r\n").has_value());

  struct Case {
    std::string bytes;
    int status;  // the refusal, or 0 when the server may simply close
  };
  // Covers an unreadable request line, an unknown version, a broken percent escape, two
  // conflicting lengths, a 2 MiB header and a body that stops after 5 of its 100 bytes.
  const Case kCases[] = {
      {"BLAH\r\n\r\n", 400},
      {"GET /alive HTTP/9.9\r\n\r\n", 400},
      {"GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"POST /test/post HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", 400},
      {"GET /alive HTTP/1.1\r\nX-Big: " + std::string(2 << 20, 'a') + "\r\n\r\n", 431},
      {"POST /test/post HTTP/1.1\r\nContent-Length: 100\r\n\r\nshort", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    auto bad = Connection::Open(server_.port());
    ASSERT_TRUE(bad.has_value()) << bad.error().text();
    (void)bad->Send(c.bytes);  // the server may close before taking it all
    // No reply is read for status 0: the server is still owed 95 bytes of that body, so there is
    // no refusal to expect.
    if (c.status != 0) {
      auto refused = bad->ReadReply();
      if (refused.has_value()) {
        EXPECT_EQ(refused->status, c.status);
        EXPECT_EQ(refused->Header("Connection"), "close");
      }  // else: closed with a reset, which is also fine
    }

    // After each bad request a new connection must be served normally.
    ConsoleCapture stdout_capture(1);
    auto fine = SendRequest(server_.port(), "GET", "/alive");
    stdout_capture.Finish();
    ASSERT_TRUE(fine.has_value()) << fine.error().text();
    EXPECT_EQ(fine->status, 200);
  }

  ConsoleCapture stdout_capture(1);
  // These two bytes complete the head begun at the start of the test, and the reply shows that the
  // pending request lost nothing.
  ASSERT_TRUE(waiting->Send("\r\n").has_value());
  auto finished = waiting->ReadReply();
  stdout_capture.Finish();
  ASSERT_TRUE(finished.has_value()) << finished.error().text();
  EXPECT_EQ(finished->body, "ok");
}

TEST_F(ServerTest, PanicGives500WithReportAndServiceGoesOn) {
  ConsoleCapture stdout_capture(1);
  // The two streams are captured apart because the report of the panic goes to stderr and the
  // request's usual line to stdout.
  ConsoleCapture stderr_capture(2);
  auto reply = SendRequest(server_.port(), "GET", "/test/panic");
  std::string reported = stderr_capture.Finish();
  std::string logged = stdout_capture.Finish();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(reply->body, "");
  // The report is framed by two line feeds and the code for red at its start and by the colour
  // reset at its end, here even though stderr is not a terminal.
  EXPECT_TRUE(reported.starts_with("\n\n\x1b[31m")) << reported;
  EXPECT_NE(reported.find(" panic recovered:\nsomething went badly wrong\n"), std::string::npos)
      << reported;
  EXPECT_TRUE(reported.ends_with("\x1b[0m\n")) << reported;
  EXPECT_TRUE(std::regex_match(logged, LogLinePattern(500, "127.0.0.1", "GET", "\"/test/panic\"")))
      << logged;

  // A second request shows that the exception ended only its own request and not the server.
  ConsoleCapture again(1);
  auto alive = SendRequest(server_.port(), "GET", "/alive");
  again.Finish();
  ASSERT_TRUE(alive.has_value()) << alive.error().text();
  EXPECT_EQ(alive->status, 200);
}

TEST_F(ServerTest, BlockingHandlerDoesNotStallOtherRequests) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  blocking_entered = &entered;
  blocking_release = &released;

  ConsoleCapture stdout_capture(1);
  // launch::async is needed: a deferred call would not send anything before get(), and the wait
  // for the handler's entry below would not end.
  auto blocked = std::async(
      std::launch::async, [&] { return SendRequest(server_.port(), "POST", "/test/block", "x"); });
  entered.get_future().wait();
  // Every I/O thread is free while the blocking handler waits.
  std::vector<int> statuses = testing_support::ConcurrentAliveStatuses(server_.port(), 8);
  // Release comes before any check, so a failed assertion cannot return from the test while the
  // handler still waits on these locals.
  release.set_value();
  auto finished = blocked.get();
  stdout_capture.Finish();
  EXPECT_EQ(statuses, std::vector<int>(8, 200));
  ASSERT_TRUE(finished.has_value()) << finished.error().text();
  EXPECT_EQ(finished->body, "released");
}

TEST_F(ServerTest, LargeBodyWithExpectContinueSpillsToDisk) {
  auto connection = Connection::Open(server_.port());
  ASSERT_TRUE(connection.has_value()) << connection.error().text();
  // 41,943,043 bytes. The 3 extra bytes make the last piece shorter than the others, so the size
  // is no multiple of the chunk.
  const std::size_t kSize = (40u << 20) + 3;  // more than the 32 MiB kept in memory
  ASSERT_TRUE(connection
                  ->Send("POST /test/body HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                         "Content-Length: " +
                         std::to_string(kSize) + "\r\n\r\n")
                  .has_value());
  // Only the head has been sent so far, so the interim 100 must arrive before any byte of the
  // body.
  auto go_on = connection->ReadReply();
  ASSERT_TRUE(go_on.has_value()) << go_on.error().text();
  EXPECT_EQ(go_on->status, 100);

  ConsoleCapture stdout_capture(1);
  std::string chunk(1 << 20, 'z');
  std::size_t sent = 0;
  while (sent < kSize) {
    // Forty full chunks of 1 MiB leave 3 bytes, and the minimum then cuts the last piece to that
    // size.
    std::size_t n = std::min(chunk.size(), kSize - sent);
    ASSERT_TRUE(connection->Send(std::string_view(chunk).substr(0, n)).has_value());
    sent += n;
  }
  auto reply = connection->ReadReply();
  stdout_capture.Finish();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->body, std::to_string(kSize) + " spilled");
}

TEST_F(ServerTest, PipelinedRequestsAnswerInOrderOnOneConnection) {
  auto connection = Connection::Open(server_.port());
  ASSERT_TRUE(connection.has_value()) << connection.error().text();
  ConsoleCapture stdout_capture(1);
  // All three requests go out in one write, the second with its two-byte body, so the server must
  // find where each one ends without any pause between them.
  ASSERT_TRUE(connection
                  ->Send("GET /alive HTTP/1.1\r\nHost: x\r\n\r\n"
                         "POST /test/post HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi"
                         "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n")
                  .has_value());
  std::vector<std::string> bodies;
  for (int i = 0; i < 3; ++i) {
    auto reply = connection->ReadReply();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    bodies.push_back(reply->body);
  }
  std::string logged = stdout_capture.Finish();
  EXPECT_EQ(bodies, (std::vector<std::string>{"ok", "posted", "404 page not found"}));
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 3);
}

// A client that sends a long pipeline and reads slowly fills the socket buffers both ways:
// replies must then wait for the socket to drain, and reading must stop and resume, without
// a reply lost, repeated or out of order.
TEST_F(ServerTest, LongPipelineToASlowReaderIsAnsweredWholeAndInOrder) {
  const std::string kinds[] = {
      "GET /alive HTTP/1.1\r\nHost: x\r\n\r\n",
      "POST /test/post HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi",
      "GET /nope HTTP/1.1\r\nHost: x\r\n\r\n",
  };
  const std::string bodies[] = {"ok", "posted", "404 page not found"};
  // A multiple of 3, so the closing request added after the loop has index 60,000 and 60,000 % 3 =
  // 0, which expects "ok" just like the other /alive requests.
  constexpr int kRequests = 60'000;  // about 11 MB of replies
  std::string pipeline;
  for (int i = 0; i < kRequests; ++i) pipeline += kinds[i % 3];
  pipeline += "GET /alive HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

  auto connection = Connection::Open(server_.port(), 4096);
  ASSERT_TRUE(connection.has_value()) << connection.error().text();
  ConsoleCapture stdout_capture(1);
  base::Status sent;
  // Sending needs its own thread: once the buffers are full in both directions, Send can only go
  // on while this thread reads replies. The status it writes is read only after join.
  std::thread sender([&] { sent = connection->Send(pipeline); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the replies back up
  int in_order = 0;
  // Runs one step past kRequests to take in the closing request, so 60,001 replies in all.
  for (int i = 0; i <= kRequests; ++i) {
    auto reply = connection->ReadReply();
    // Leaves the loop instead of using ASSERT, because returning with the sender still joinable
    // would end the whole program.
    if (!reply.has_value()) {
      ADD_FAILURE() << "reply " << i << ": " << reply.error().text();
      break;
    }
    if (reply->body != bodies[i % 3]) break;
    ++in_order;
  }
  // Reads on to the close, so a reply sent twice shows up as leftover text. After an early break
  // it also keeps taking in replies, so that the sender can finish before it is joined.
  auto rest = connection->ReadUntilClosed();
  sender.join();
  std::string logged = stdout_capture.Finish();
  EXPECT_TRUE(sent.has_value()) << sent.error().text();
  EXPECT_EQ(in_order, kRequests + 1);
  ASSERT_TRUE(rest.has_value()) << rest.error().text();
  EXPECT_EQ(*rest, "");
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), kRequests + 1);
}

// A kept connection waits for its next request with a small read posted, and gives that
// read's buffer back once it has been quiet for a while: every way a request can arrive
// across that wait must be served whole.
TEST_F(ServerTest, KeptConnectionServesRequestsHoweverTheyArriveAndHoweverLongItWaited) {
  using namespace std::chrono_literals;
  // More than three first reads, so the body can only be complete after several reads.
  const std::string large_body(3 * web::kWarmReadBytes + 5, 'x');
  const std::string alive = "GET /alive HTTP/1.1\r\nHost: x\r\n\r\n";
  // A GET /alive of exactly one read's size, sent once the wait's read is posted: the read
  // that takes it leaves what follows in the socket, so the next read must not wait for the
  // socket to turn readable again.
  const std::string padding_head = "GET /alive HTTP/1.1\r\nHost: x\r\nX-Pad: ";
  // The padding fills what the opening part and the final four bytes leave over, which makes the
  // request exactly kWarmReadBytes long.
  const std::string one_read_alive =
      padding_head + std::string(web::kWarmReadBytes - padding_head.size() - 4, 'p') + "\r\n\r\n";
  // The pause comes before the first piece, and one reply is expected for each entry of bodies, in
  // that order.
  struct Step {
    std::string name;
    std::chrono::milliseconds quiet_before;
    std::vector<std::string> pieces;  // sent 50 ms apart
    std::vector<std::string> bodies;
  };
  // The steps share one connection and their order matters: each starts from the state the last
  // one left, so "right after a long quiet" tests the connection just after it has come back from
  // such a wait.
  const Step steps[] = {
      {"right after a reply", 0ms, {alive}, {"ok"}},
      {"head in two pieces", 0ms, {"GET /al", "ive HTTP/1.1\r\nHost: x\r\n\r\n"}, {"ok"}},
      {"larger than the first read",
       0ms,
       {"POST /test/body HTTP/1.1\r\nHost: x\r\nContent-Length: " +
        std::to_string(large_body.size()) + "\r\n\r\n" + large_body},
       {std::to_string(large_body.size()) + " memory"}},
      {"after the wait gave its buffer back", 3 * web::kWarmWaitSweep, {alive}, {"ok"}},
      {"split, after a long quiet",
       3 * web::kWarmWaitSweep,
       {"POST /test/post HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n", "hi"},
       {"posted"}},
      {"right after a long quiet", 0ms, {alive}, {"ok"}},
      {"behind one that fills a read", 50ms, {one_read_alive + alive}, {"ok", "ok"}},
  };
  auto connection = Connection::Open(server_.port());
  ASSERT_TRUE(connection.has_value()) << connection.error().text();
  ConsoleCapture stdout_capture(1);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::this_thread::sleep_for(step.quiet_before);
    for (std::size_t i = 0; i < step.pieces.size(); ++i) {
      // The pause lets the server take in one piece before the next arrives, so that it really
      // meets a request in parts.
      if (i > 0) std::this_thread::sleep_for(50ms);
      ASSERT_TRUE(connection->Send(step.pieces[i]).has_value());
    }
    for (const std::string& body : step.bodies) {
      auto reply = connection->ReadReply();
      ASSERT_TRUE(reply.has_value()) << reply.error().text();
      EXPECT_EQ(reply->body, body);
    }
  }
  stdout_capture.Finish();
}

TEST(ListenerTest, TakenPortGivesTheBindError) {
  // Keeps its port taken for the whole test; the second server then asks for the same one.
  TestServer first;
  web::Router router;
  web::Server second(router);
  std::string address = "127.0.0.1:" + std::to_string(first.port());
  auto listening = second.Listen(address);
  // An error can be read only if listening failed, so the test must stop here if it succeeded.
  ASSERT_FALSE(listening.has_value());
  EXPECT_EQ(listening.error().text(), "listen tcp " + address + ": bind: address already in use");
}

TEST(ListenerTest, AllInterfacesServeIpv4ClientsAsIpv4) {
  web::Router router;
  // The server is put together by hand here, so the logger whose line is checked below has to be
  // added explicitly.
  router.Use(web::RequestLogger);
  router.Handle("GET", "/alive", ctrl::HandleHeartbeat);
  web::Server server(router);
  // Port 0 lets the system choose a free port, which is then read back through port().
  auto listening = server.Listen(":0");  // dual stack where the host has IPv6
  ASSERT_TRUE(listening.has_value()) << listening.error().text();
  std::thread serving([&] { (void)server.Serve(); });

  ConsoleCapture stdout_capture(1);
  auto reply = SendRequest(server.port(), "GET", "/alive");
  std::string logged = stdout_capture.Finish();
  // Stop makes Serve return and join waits for it. Both come before the first ASSERT, since
  // leaving the test with a joinable thread would end the program.
  server.Stop();
  serving.join();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->body, "ok");
  // On a dual-stack socket an IPv4 client appears as an IPv6-mapped address; the log must still
  // show plain 127.0.0.1.
  EXPECT_TRUE(std::regex_match(logged, LogLinePattern(200, "127.0.0.1", "GET", "\"/alive\"")))
      << logged;
}

// Releases the held requests when it goes, so that a failing test does not leave them
// holding the server's threads.
class HeldRequests {
 public:
  // Starts the count again from zero and points the handlers at this object's future. The state is
  // shared by the whole file, so only one such object may be in use at a time.
  HeldRequests() {
    held_entered = 0;
    held_release = &released_;
  }
  ~HeldRequests() { Release(); }
  HeldRequests(const HeldRequests&) = delete;
  HeldRequests& operator=(const HeldRequests&) = delete;

  // May be called more than once: the destructor calls it again after a test has done so, and a
  // second set_value would throw.
  void Release() {
    if (!done_) release_.set_value();
    done_ = true;
  }
  // Waits (10 s at most) until `count` held requests have begun.
  bool Entered(int count) {
    // Polls every 10 ms, up to 1000 times, and the result tells the caller whether the count was
    // reached or the time ran out.
    for (int i = 0; i < 1000 && held_entered.load() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return held_entered.load() >= count;
  }

 private:
  std::promise<void> release_;
  // Must stay below release_: members are initialized in order of declaration, and this one takes
  // its future from that promise.
  std::shared_future<void> released_ = release_.get_future().share();
  bool done_ = false;
};

// A pool whose threads and queue are taken answers at once with 503 and Retry-After, writes
// the request's console line as for any reply, keeps the connection, and leaves the other
// pool's routes served.
TEST(PoolTest, AFullPoolAnswers503AtOnceAndTheOtherPoolServesOn) {
  testing_support::TestServerOptions options;
  // One thread and no queue for each pool, so a single held request is enough to make it full.
  options.pools = {.cpu_threads = 1, .cpu_queued = 0, .wait_threads = 1, .wait_queued = 0};
  TestServer server(TestRoutes(), options);
  // Each case fills one pool, shows a request for it being refused, and then uses a route of the
  // other pool to show that it still has its thread.
  struct Case {
    const char* held;     // takes the pool's only thread
    const char* refused;  // then finds no room
    std::size_t body_bytes;
    const char* other;  // a route of the other pool
    const char* other_body;
  };
  const std::string batch = R"({"items":[{"priKey":"x","data":"a"}]})";
  const Case kCases[] = {
      {"/test/cpu-held", "/test/cpu-held", 1, "/test/block", "x"},
      // A body too large for the I/O thread goes to the CPU pool.
      {"/test/cpu-held", "/test/post", web::kMaxIoThreadBodyBytes + 1, "/test/block", "x"},
      {"/test/wait-held", "/test/wait-held", 1, "/signBatch", batch.c_str()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.held) + " then " + c.refused);
    HeldRequests held;
    auto first = std::async(std::launch::async,
                            [&] { return SendRequest(server.port(), "POST", c.held, "x"); });
    // The refused request may go out only once the handler is known to hold the thread; sent
    // earlier, it could take the thread itself.
    ASSERT_TRUE(held.Entered(1));

    auto connection = Connection::Open(server.port());
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    ConsoleCapture stdout_capture(1);
    // Sent over an open connection so that the same one can be used again after the refusal. The
    // body has exactly the announced length, which leaves no stray bytes before the next request.
    ASSERT_TRUE(
        connection
            ->Send("POST " + std::string(c.refused) + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                   std::to_string(c.body_bytes) + "\r\n\r\n" + std::string(c.body_bytes, 'b'))
            .has_value());
    auto refused = connection->ReadReply();
    std::string logged = stdout_capture.Finish();
    ASSERT_TRUE(refused.has_value()) << refused.error().text();
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->Header("Retry-After"), "1");
    EXPECT_EQ(refused->Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(refused->body, "server busy, retry later");
    // With HTTP/1.1 a missing Connection header means the connection stays open, and the request
    // that follows on it proves this.
    EXPECT_EQ(refused->Header("Connection"), std::nullopt);
    EXPECT_TRUE(std::regex_match(
        logged, LogLinePattern(503, "127.0.0.1", "POST", "\"" + std::string(c.refused) + "\"")))
        << logged;
    ASSERT_TRUE(connection->Send("GET /alive HTTP/1.1\r\nHost: x\r\n\r\n").has_value());
    auto alive = connection->ReadReply();
    ASSERT_TRUE(alive.has_value()) << alive.error().text();
    EXPECT_EQ(alive->body, "ok");

    // Compared as a string_view, so by content; comparing the two const char pointers would
    // compare addresses. This route needs its own promises because its handler waits.
    if (std::string_view(c.other) == "/test/block") {
      // The wait pool's only thread is free while the CPU pool is full.
      std::promise<void> entered;
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      blocking_entered = &entered;
      blocking_release = &released;
      auto other = std::async(std::launch::async, [&] {
        return SendRequest(server.port(), "POST", c.other, c.other_body);
      });
      // Proves that the handler began while the other pool was still held. The wait is bounded,
      // and EXPECT lets the test go on to release the handler if it fails.
      EXPECT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
      release.set_value();
      auto answered = other.get();
      ASSERT_TRUE(answered.has_value()) << answered.error().text();
      EXPECT_EQ(answered->body, "released");
    } else {
      // The CPU pool's only thread is free while the wait pool is full.
      auto other = SendRequest(server.port(), "POST", c.other, c.other_body,
                               {{"Content-Type", "application/json"}});
      ASSERT_TRUE(other.has_value()) << other.error().text();
      EXPECT_EQ(other->status, 200);
      // The key in the batch is invalid, yet the reply is a 200 with an empty overall err: the
      // failure is reported in the item's own result.
      EXPECT_TRUE(other->body.starts_with(R"({"err":"","results":[{"err":)")) << other->body;
    }

    // The request that filled the pool was not harmed by the refusals: once released, it gets its
    // normal reply.
    held.Release();
    auto answered = first.get();
    ASSERT_TRUE(answered.has_value()) << answered.error().text();
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(answered->body, "released");
  }
}

// Requests beyond the threads wait in the queue, up to its size, and are served once a
// thread is free; the one after them is refused.
TEST(PoolTest, TheQueueHoldsItsRequestsUntilAThreadIsFree) {
  testing_support::TestServerOptions options;
  // One thread and one place in the queue: of three requests one runs, one waits and one is
  // refused.
  options.pools = {.cpu_threads = 1, .cpu_queued = 1};
  TestServer server(TestRoutes(), options);
  HeldRequests held;
  auto send = [&] { return SendRequest(server.port(), "POST", "/test/cpu-held", "x"); };
  auto first = std::async(std::launch::async, send);
  // The first request must hold the thread before the others are sent; otherwise it might be the
  // one that is queued or refused.
  ASSERT_TRUE(held.Entered(1));
  // Of the next two, one waits in the queue and the other is refused at once.
  std::vector<std::future<base::Result<testing_support::HttpReply>>> next;
  next.push_back(std::async(std::launch::async, send));
  next.push_back(std::async(std::launch::async, send));
  int refused = -1;
  // Either of the two may be the refused one, so both are polled, 5 ms each for up to 1000 rounds,
  // about 10 s. Only a refusal can be ready now, as the queued request cannot finish before the
  // release.
  for (int i = 0; i < 1000 && refused < 0; ++i) {
    for (int j = 0; j < 2; ++j) {
      if (next[j].wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) refused = j;
    }
  }
  // Guards the index below, which would still be -1 if neither request had been answered.
  ASSERT_GE(refused, 0);
  auto refusal = next[refused].get();
  ASSERT_TRUE(refusal.has_value()) << refusal.error().text();
  EXPECT_EQ(refusal->status, 503);
  EXPECT_EQ(held_entered.load(), 1);  // the queued one has not begun
  held.Release();
  // With two entries, 1 - refused is the index of the other one: 0 gives 1 and 1 gives 0. The
  // refused future is left out because get() has already used it up.
  for (auto* reply : {&first, &next[1 - refused]}) {
    auto answered = reply->get();
    ASSERT_TRUE(answered.has_value()) << answered.error().text();
    EXPECT_EQ(answered->status, 200);
    EXPECT_EQ(answered->body, "released");
  }
  // Two and not three: the refused request did not reach the handler.
  EXPECT_EQ(held_entered.load(), 2);
}

}  // namespace
