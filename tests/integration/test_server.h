// In-process test harness: the service's real router on 127.0.0.1 with a free port, and a
// tiny blocking HTTP client to talk to it.
//
//   testing_support::TestServer server;                       // InitRouter's routes
//   auto reply = testing_support::SendRequest(server.port(), "POST", "/sm3Hash",
//                                             R"({"data":"AA=="})",
//                                             {{"Content-Type", "application/json"}});
//   ASSERT_TRUE(reply.has_value()) << reply.error().text();
//   EXPECT_EQ(reply->status, 200);
//   EXPECT_EQ(reply->body, ...);
//
// Console lines: wrap the request in a ConsoleCapture (console_capture.h); the logger line
// is written before the reply is sent, so it is there once SendRequest returns.
#pragma once

#include <chrono>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "web/limits.h"
#include "web/request.h"
#include "web/router.h"
#include "web/tls.h"

namespace web {
class Metrics;
class Server;
}// namespace web

namespace testing_support {

// A route that a test adds to the service's own, e.g. one that throws.
struct TestRoute {
  std::string method;
  std::string path;
  web::Handler handler;
  web::Execution execution = web::Execution::kIoThread;
  web::BodyPolicy body = web::AnyBody;
};

// How the entry point would be configured.
struct TestServerOptions {
  bool json_log = false;  // --log-format json
  bool admin = false;     // an admin listener, with metrics, on another free port
  web::TimeLimits limits = {};  // tests of the time limits make them short
  web::PoolLimits pools = {};   // tests of the pools' queues make them small
  std::optional<web::TlsFiles> tls;  // the routes' listener over TLS (--tls-cert, --client-ca)
};

// The service as its entry point builds it (request logger, recovery, InitRouter) plus
// `extra_routes`, served on 127.0.0.1 by background threads until destruction. Aborts the
// test program when the listener cannot be opened.
class TestServer {
 public:
  explicit TestServer(std::vector<TestRoute> extra_routes = {}, TestServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The admin listener's port; 0 without one.
  std::uint16_t admin_port() const;

 private:
  web::Router router_;
  web::Router admin_router_;
  std::unique_ptr<web::Metrics> metrics_;
  std::unique_ptr<web::Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

struct HttpReply {
  int status = 0;
  std::vector<web::Header> headers;  // in arrival order
  std::string body;

  // The first value of the header `name` (any letter case), or nothing.
  std::optional<std::string> Header(std::string_view name) const;
};

// How long a test client waits for the next byte of a reply unless it says otherwise.
inline constexpr std::chrono::seconds kReceiveTimeout{10};

// Sends one HTTP/1.1 request with "Connection: close" (and "Content-Length" when a body is
// given) and reads the reply. Fails with a text when connecting, sending or parsing fails,
// or when no byte comes for `receive_timeout`.
[[nodiscard]] base::Result<HttpReply> SendRequest(
    std::uint16_t port, std::string_view method, std::string_view target,
    std::string_view body = "", const std::vector<web::Header>& headers = {},
    std::chrono::seconds receive_timeout = kReceiveTimeout);

// `text` with every byte but letters and digits percent-encoded: a form or query value.
std::string PercentEncoded(std::string_view text);

// Sends `count` GET /alive at the same time, each from a thread of its own, and gives their
// statuses (-1 for no reply): while a handler holds one thread, the others must still answer.
std::vector<int> ConcurrentAliveStatuses(std::uint16_t port, int count);

// Parses one reply from the start of `text`: status line, header fields, and a body of
// "Content-Length" bytes (all the rest when absent). `consumed` gets the bytes used.
[[nodiscard]] base::Result<HttpReply> ParseReply(std::string_view text,
                                                 std::size_t* consumed = nullptr,
                                                 bool head_request = false);

// A client connection for tests that send raw or interleaved bytes. Every read gives up
// after 10 s so that a broken server fails the test instead of hanging it.
class Connection {
 public:
  // Connects to 127.0.0.1:`port`; a `receive_buffer_bytes` above 0 sets the socket's receive
  // buffer, which a small one keeps from growing, so that replies back up to the server.
  // Reads wait at most `receive_timeout` for a byte.
  [[nodiscard]] static base::Result<Connection> Open(
      std::uint16_t port, int receive_buffer_bytes = 0,
      std::chrono::seconds receive_timeout = kReceiveTimeout);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

  // Sends all of `bytes`.
  [[nodiscard]] base::Status Send(std::string_view bytes);
  // Reads until the reply (or, for `head_request`, its head) is complete; bytes after it
  // stay buffered for the next call.
  [[nodiscard]] base::Result<HttpReply> ReadReply(bool head_request = false);
  // Reads until the server closes the connection; gives everything not yet consumed.
  [[nodiscard]] base::Result<std::string> ReadUntilClosed();
  // One read of what has arrived, up to 1 MiB, kept for the next ReadReply; gives the
  // bytes read, 0 at the end of the stream.
  [[nodiscard]] base::Result<std::size_t> ReadOnce();

 private:
  explicit Connection(int fd) : fd_(fd) {}
  [[nodiscard]] base::Result<bool> ReadMore();  // false at end of stream

  int fd_ = -1;
  std::string pending_;
};

}  // namespace testing_support
