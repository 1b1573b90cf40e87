/*
 * Runs the service's router inside the test process and talks to it over loopback sockets. A
 * TestServer binds its listeners in the constructor, then serves on a background thread until the
 * destructor stops and joins it. On the client side, SendRequest opens a Connection, writes one
 * request and reads one reply. Received bytes collect in the connection's buffer; ParseReply finds
 * the reply at its front, and what follows stays for the next read. A server that cannot be set up
 * aborts the process, while client failures come back as results.
 */
#include "integration/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <strings.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include "base/system_error.h"
#include "routes.h"
#include "storeclient/host_policy.h"
#include "web/admin.h"
#include "web/metrics.h"
#include "web/recovery.h"
#include "web/request_logger.h"
#include "web/server.h"

namespace testing_support {
namespace {

// The size check keeps a prefix from matching: strncasecmp compares only a.size() bytes, so
// "Content" would otherwise equal "Content-Length".
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Reads errno when called, so it must run before any other call that can overwrite it.
std::string Errno(std::string_view what) {
  return std::string(what) + ": " + base::SystemText(errno);
}

}  // namespace

TestServer::TestServer(std::vector<TestRoute> extra_routes, TestServerOptions options) {
  router_.Use(options.json_log ? web::JsonRequestLogger : web::RequestLogger);
  router_.Use(web::Recovery);
  InitRouter(router_);
  for (const TestRoute& route : extra_routes) {
    router_.Handle(route.method, route.path, route.handler, route.execution, route.body);
  }
  // Takes the router's patterns, so it is built after the extra routes are registered. Without
  // admin the pointer stays null and the server gets nullptr.
  if (options.admin) metrics_ = std::make_unique<web::Metrics>("test", router_.Patterns());
  server_ = std::make_unique<web::Server>(router_, metrics_.get(), options.limits, options.pools);
  if (options.tls) {
    auto context = web::MakeTlsContext(*options.tls);
    if (!context) {
      std::fprintf(stderr, "test server: %s\n", context.error().text().c_str());
      std::abort();
    }
    server_->UseTls(std::move(*context), !options.tls->client_ca.path.empty());
  }
  // Port 0 lets the kernel pick a free port, so servers running side by side do not collide. The
  // real number is known only after Listen and is read below.
  auto listening = server_->Listen("127.0.0.1:0");
  // The admin result replaces the first one, so the single check below covers both listeners.
  if (listening.has_value() && options.admin) {
    web::AddAdminRoutes(admin_router_, *server_, *metrics_);
    listening = server_->ListenAdmin(admin_router_, "127.0.0.1:0");
  }
  if (!listening) {
    std::fprintf(stderr, "test server: %s\n", listening.error().text().c_str());
    std::abort();
  }
  port_ = server_->port();
  // As the entry point does: uploads may not be pointed back at the service.
  storeclient::AddOwnListener("127.0.0.1", port_);
  if (options.admin) storeclient::AddOwnListener("127.0.0.1", server_->admin_port());
  // Started last, once everything Serve uses is in place. The thread keeps `this`, so the object
  // must stay where it is.
  thread_ = std::thread([this] { (void)server_->Serve(); });
}

std::uint16_t TestServer::admin_port() const { return server_->admin_port(); }

TestServer::~TestServer() {
  // Stop lets Serve return, without which join would wait forever. The own-listener entries go
  // only after the join, so they hold for as long as requests are served.
  server_->Stop();
  thread_.join();
  storeclient::RemoveOwnListener("127.0.0.1", port_);
  if (metrics_) storeclient::RemoveOwnListener("127.0.0.1", server_->admin_port());
}

std::optional<std::string> HttpReply::Header(std::string_view name) const {
  for (const web::Header& field : headers) {
    if (EqualsIgnoreCase(field.name, name)) return field.value;
  }
  return std::nullopt;
}

// Writes `consumed` only on success. A text that ends too early is an error here; ReadReply takes
// it as a sign to read more.
base::Result<HttpReply> ParseReply(std::string_view text, std::size_t* consumed,
                                   bool head_request) {
  std::size_t head_end = text.find("\r\n\r\n");
  if (head_end == std::string_view::npos)
    return base::Fail(base::ErrorKind::kInternal, "incomplete reply head");
  std::string_view head = text.substr(0, head_end);
  HttpReply reply;
  std::size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // 12 is the length of "HTTP/1.1 200": the code starts at offset 9 and has 3 digits, so the
  // substr below stays in range.
  if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12) {
    return base::Fail(base::ErrorKind::kInternal, "bad status line: " + std::string(status_line));
  }
  reply.status = std::atoi(std::string(status_line.substr(9, 3)).c_str());
  // Each pass drops the line before it and its CRLF. For "HTTP/1.1 200 OK\r\nA: b", line_end is
  // 15, 17 bytes go, "A: b" is parsed, and the next find gives npos, which ends the loop. A head
  // without fields skips the loop.
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      return base::Fail(base::ErrorKind::kInternal, "bad header line: " + std::string(line));
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    reply.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  std::string_view rest = text.substr(head_end + 4);
  std::size_t body_size = rest.size();
  // A HEAD reply may state a Content-Length yet carries no body, and neither does a 1xx reply.
  // Bytes after the blank line then belong to the next reply.
  if (head_request || reply.status / 100 == 1) {
    body_size = 0;
  } else if (auto length = reply.Header("Content-Length")) {
    body_size = std::strtoull(length->c_str(), nullptr, 10);
    if (rest.size() < body_size)
      return base::Fail(base::ErrorKind::kInternal, "incomplete reply body");
  }
  reply.body = std::string(rest.substr(0, body_size));
  if (consumed != nullptr) *consumed = head_end + 4 + body_size;
  return reply;
}

base::Result<Connection> Connection::Open(std::uint16_t port, int receive_buffer_bytes,
                                          std::chrono::seconds receive_timeout) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail(base::ErrorKind::kInternal, Errno("socket"));
  timeval timeout{static_cast<time_t>(receive_timeout.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  // Set before connect, because the TCP window scale is settled in the handshake.
  if (receive_buffer_bytes > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof(receive_buffer_bytes));
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    // The text is built before close, which could change errno.
    std::string error = Errno("connect");
    ::close(fd);
    return base::Fail(base::ErrorKind::kInternal, error);
  }
  return Connection(fd);
}

// The moved-from object gets -1, so its destructor does not close the descriptor now owned here.
Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

base::Status Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that would kill the test program. One send may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(base::ErrorKind::kInternal, Errno("send"));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

base::Result<bool> Connection::ReadMore() {
  char chunk[65536];
  while (true) {
    ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::ErrorKind::kInternal, Errno("recv"));
    pending_.append(chunk, static_cast<std::size_t>(n));
    return n > 0;
  }
}

// Parses the buffer again from its start after each read. A parse failure may only mean that bytes
// are still to come, so it is reported only once the stream has ended.
base::Result<HttpReply> Connection::ReadReply(bool head_request) {
  while (true) {
    std::size_t consumed = 0;
    auto reply = ParseReply(pending_, &consumed, head_request);
    // Without a Content-Length a reply parses as soon as its head is there, though its body may
    // still be arriving. Such a reply is accepted early only for HEAD or 1xx. A 1xx reply is
    // returned by itself, so the final one needs another call.
    bool complete_by_length = reply.has_value() && reply->Header("Content-Length").has_value();
    if (reply.has_value() && (complete_by_length || head_request || reply->status / 100 == 1)) {
      pending_.erase(0, consumed);
      return reply;
    }
    BASE_ASSIGN_OR_RETURN(bool more, ReadMore());
    if (!more) {
      // Closed: whatever arrived is the whole reply (a body without a length runs to the end).
      BASE_ASSIGN_OR_RETURN(HttpReply last, ParseReply(pending_, &consumed, head_request));
      pending_.erase(0, consumed);
      return last;
    }
  }
}

base::Result<std::size_t> Connection::ReadOnce() {
  std::string chunk(1 << 20, '\0');
  while (true) {
    ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Fail(base::ErrorKind::kInternal, Errno("recv"));
    pending_.append(chunk.data(), static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
}

base::Result<std::string> Connection::ReadUntilClosed() {
  while (true) {
    BASE_ASSIGN_OR_RETURN(bool more, ReadMore());
    // Includes bytes left over from earlier reads, and leaves the buffer empty.
    if (!more) return std::exchange(pending_, std::string());
  }
}

base::Result<HttpReply> SendRequest(std::uint16_t port, std::string_view method,
                                    std::string_view target, std::string_view body,
                                    const std::vector<web::Header>& headers,
                                    std::chrono::seconds receive_timeout) {
  BASE_ASSIGN_OR_RETURN(Connection connection, Connection::Open(port, 0, receive_timeout));
  // "Connection: close" makes the server end the stream, which is how ReadReply finds the end of a
  // body without a length.
  std::string request = std::string(method) + " " + std::string(target) +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const web::Header& field : headers) request += field.name + ": " + field.value + "\r\n";
  if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n";
  request += body;
  BASE_RETURN_IF_ERROR(connection.Send(request));
  return connection.ReadReply(method == "HEAD");
}

std::vector<int> ConcurrentAliveStatuses(std::uint16_t port, int count) {
  std::vector<std::future<base::Result<HttpReply>>> replies;
  for (int i = 0; i < count; ++i) {
    // launch::async forces a thread for each request; the default policy could defer them until
    // get() and run them one by one. They all start before the first get().
    replies.push_back(
        std::async(std::launch::async, [port] { return SendRequest(port, "GET", "/alive"); }));
  }
  std::vector<int> statuses;
  for (auto& reply : replies) {
    auto got = reply.get();
    statuses.push_back(got.has_value() ? got->status : -1);
  }
  return statuses;
}

std::string PercentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a negative char would be invalid for isalnum and would index kHex
  // below zero. '/' is 0x2F, so it gives kHex[2] and kHex[15], "%2F".
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace testing_support
