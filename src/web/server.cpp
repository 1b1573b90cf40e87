#include "web/server.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "web/connection.h"
#include "web/errors.h"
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
  // One I/O context per core, each run by its own thread: a connection stays on one thread,
  // so no handler ever waits for another thread to be woken.
  explicit Impl(const Router& router)
      : router_(router), contexts_(MakeContexts()), acceptor_(*contexts_.front()) {}

  base::Status Listen(std::string_view address) {
    RaiseOpenFileLimit();
    IgnoreBrokenPipeSignal();
    address_ = std::string(address);
    auto fail = [&](std::string_view step, const error_code& ec) {
      error_code ignored;
      acceptor_.close(ignored);
      return base::Fail(errors::ListenFailed(address_, step, ErrorText(ec)));
    };
    std::optional<HostPort> host_port = ParseHostPort(address);
    if (!host_port) return base::Fail(errors::ListenWithoutPort(address_));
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
      if (ec) return base::Fail(errors::ListenNoSuchHost(address_));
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
    if (!acceptor_.is_open()) return base::Fail(errors::ListenerNotOpen());
    asio::co_spawn(*contexts_.front(), Accept(), asio::detached);
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
    for (auto& context : contexts_) keep_running.push_back(asio::make_work_guard(*context));
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < contexts_.size(); ++i) {
      helpers.emplace_back([this, i] { contexts_[i]->run(); });
    }
    contexts_.front()->run();
    for (std::thread& helper : helpers) helper.join();
    std::lock_guard lock(mutex_);
    if (accept_error_) return base::Fail(*accept_error_);
    return {};
  }

  void Stop() { StopAll(); }

 private:
  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts() {
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
    return contexts;
  }

  void StopAll() {
    for (auto& context : contexts_) context->stop();
  }

  asio::awaitable<void> Accept() {
    auto backoff = std::chrono::steady_clock::duration(kFirstAcceptBackoff);
    asio::steady_timer timer(*contexts_.front());
    std::size_t next = 0;
    while (true) {
      // Connections are dealt to the I/O threads in turn.
      asio::io_context& target = *contexts_[next];
      auto [ec, socket] = co_await acceptor_.async_accept(target, kNoThrow);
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
        accept_error_ = errors::AcceptFailed(address_, ErrorText(ec));
        StopAll();
        co_return;
      }
      backoff = kFirstAcceptBackoff;
      next = (next + 1) % contexts_.size();
      error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      StartConnection(std::move(socket), router_, pool_);
    }
  }

  const Router& router_;
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  tcp::acceptor acceptor_;
  // Destroyed before the I/O state: a running blocking handler still uses its connection's
  // request, so its threads are joined first.
  BlockingPool pool_;
  std::string address_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::optional<base::Error> accept_error_;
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
