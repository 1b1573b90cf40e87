#include "web/server.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "web/connection.h"
#include "web/process_setup.h"

namespace web {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
constexpr auto kFirstAcceptBackoff = std::chrono::milliseconds(5);
constexpr auto kMaxAcceptBackoff = std::chrono::seconds(1);

// System texts in the service's lower-case style: "address already in use".
std::string ErrorText(const error_code& ec) {
  std::string text = ec.message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// Errors after which accepting can go on once some time has passed (descriptors freed).
bool IsTemporaryAcceptError(const error_code& ec) {
  switch (ec.value()) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED:
    case EINTR: case EAGAIN: case EPROTO: case EPERM: case ETIMEDOUT:
      return ec.category() == boost::system::system_category();
    default:
      return false;
  }
}

struct HostPort {
  std::string host;  // empty: every interface
  std::uint16_t port = 0;
};

std::optional<HostPort> ParseHostPort(std::string_view address) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = address.substr(0, colon);
  std::string_view port_text = address.substr(colon + 1);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  unsigned port = 0;
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  return HostPort{std::string(host), static_cast<std::uint16_t>(port)};
}

}  // namespace

class Server::Impl {
 public:
  explicit Impl(const Router& router)
      : router_(router), threads_(std::max(1u, std::thread::hardware_concurrency())),
        io_(static_cast<int>(threads_)), acceptor_(io_) {}

  base::Status Listen(std::string_view address) {
    RaiseOpenFileLimit();
    IgnoreBrokenPipeSignal();
    address_ = std::string(address);
    auto fail = [&](std::string_view step, const error_code& ec) {
      error_code ignored;
      acceptor_.close(ignored);
      return base::Fail("listen tcp " + address_ + ": " + std::string(step) + ": " + ErrorText(ec));
    };
    std::optional<HostPort> host_port = ParseHostPort(address);
    if (!host_port) return base::Fail("listen tcp " + address_ + ": missing port in address");
    error_code ec;
    tcp::endpoint endpoint;
    if (host_port->host.empty()) {
      endpoint = tcp::endpoint(tcp::v6(), host_port->port);
      acceptor_.open(tcp::v6(), ec);
      if (!ec) acceptor_.set_option(asio::ip::v6_only(false), ec);
      if (ec) {  // no IPv6 on this host: every IPv4 interface
        error_code ignored;
        acceptor_.close(ignored);
        endpoint = tcp::endpoint(tcp::v4(), host_port->port);
        acceptor_.open(tcp::v4(), ec);
      }
    } else {
      asio::ip::address ip = asio::ip::make_address(host_port->host, ec);
      if (ec) return base::Fail("listen tcp " + address_ + ": no such host");
      endpoint = tcp::endpoint(ip, host_port->port);
      acceptor_.open(endpoint.protocol(), ec);
    }
    if (ec) return fail("socket", ec);
    acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec) return fail("setsockopt", ec);
    acceptor_.bind(endpoint, ec);
    if (ec) return fail("bind", ec);
    acceptor_.listen(tcp::acceptor::max_listen_connections, ec);
    if (ec) return fail("listen", ec);
    port_ = acceptor_.local_endpoint().port();
    return {};
  }

  std::uint16_t port() const { return port_; }

  base::Status Serve() {
    if (!acceptor_.is_open()) return base::Fail("listen tcp: listener is not open");
    asio::co_spawn(io_, Accept(), asio::detached);
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < threads_; ++i) helpers.emplace_back([this] { io_.run(); });
    io_.run();
    for (std::thread& helper : helpers) helper.join();
    std::lock_guard lock(mutex_);
    if (accept_error_) return base::Fail(*accept_error_);
    return {};
  }

  void Stop() { io_.stop(); }

 private:
  asio::awaitable<void> Accept() {
    auto backoff = std::chrono::steady_clock::duration(kFirstAcceptBackoff);
    asio::steady_timer timer(io_);
    while (true) {
      auto [ec, socket] = co_await acceptor_.async_accept(kNoThrow);
      if (ec == asio::error::operation_aborted) co_return;
      if (ec && IsTemporaryAcceptError(ec)) {
        // Out of descriptors or memory for a moment: wait, then accept again.
        timer.expires_after(backoff);
        co_await timer.async_wait(kNoThrow);
        backoff = std::min<std::chrono::steady_clock::duration>(backoff * 2, kMaxAcceptBackoff);
        continue;
      }
      if (ec) {
        std::lock_guard lock(mutex_);
        accept_error_ = "accept tcp " + address_ + ": accept4: " + ErrorText(ec);
        io_.stop();
        co_return;
      }
      backoff = kFirstAcceptBackoff;
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      asio::co_spawn(io_, ServeConnection(std::move(socket), router_, pool_), asio::detached);
    }
  }

  const Router& router_;
  unsigned threads_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  // Destroyed before the I/O state: a running blocking handler still uses its connection's
  // request, so its threads are joined first.
  BlockingPool pool_;
  std::string address_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::optional<std::string> accept_error_;
};

Server::Server(const Router& router) : impl_(std::make_unique<Impl>(router)) {}

Server::~Server() = default;

base::Status Server::Listen(std::string_view address) { return impl_->Listen(address); }

std::uint16_t Server::port() const { return impl_->port(); }

base::Status Server::Serve() { return impl_->Serve(); }

void Server::Stop() { impl_->Stop(); }

base::Status ListenAndServe(const Router& router, std::string_view address) {
  Server server(router);
  BASE_RETURN_IF_ERROR(server.Listen(address));
  return server.Serve();
}

}  // namespace web
