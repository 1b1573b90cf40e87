#include "web/tls_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <time.h>
#include <cerrno>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "web/recovery.h"

namespace web {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using local = asio::local::stream_protocol;
using boost::system::error_code;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

std::uint64_t CoarseNow() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

class TlsConnection;
asio::awaitable<void> RunConnection(std::shared_ptr<TlsConnection> connection);

// Holds a relay in the tracker's count for as long as it lives.
class RelayCount {
 public:
  explicit RelayCount(ConnectionTracker* tracker) : tracker_(tracker) {
    if (tracker_ != nullptr) tracker_->AddRelay();
  }
  ~RelayCount() {
    if (tracker_ != nullptr) tracker_->RemoveRelay();
  }
  RelayCount(const RelayCount&) = delete;
  RelayCount& operator=(const RelayCount&) = delete;

 private:
  ConnectionTracker* tracker_;
};

class TlsConnection final : public TrackedConnection {
 public:
  TlsConnection(tcp::socket socket, std::string peer, const Listener& listener,
                std::shared_ptr<ssl::context> context)
      : context_(std::move(context)), socket_(std::move(socket)), peer_(std::move(peer)),
        listener_(listener), timer_(socket_.get_executor()), service_(socket_.get_executor()),
        opened_(CoarseNow()) {}
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;
  ~TlsConnection() override { Untrack(); }

  // Counted by the listener's tracker from the accept until the handshake ends.
  void Track() {
    if (listener_.tracker == nullptr) return;
    listener_.tracker->Add(IoContext(), this);
    tracked_ = true;
  }

  asio::io_context& IoContext() {
    return static_cast<asio::io_context&>(
        asio::query(timer_.get_executor(), asio::execution::context));
  }

  // Until its hello arrives the connection is as idle as a client that sent nothing. Once
  // the hello is in, the drain leaves it be: with TLS 1.3 the client's side of the
  // handshake ends a round trip before ours, and its request may already be on the way.
  // After the handshake, until its first request begins, the drain gives it the linger time
  // to send one.
  void CloseIfIdle() override {
    if (awaiting_first_.load(std::memory_order_relaxed)) {
      Arm(listener_.limits.linger);
      return;
    }
    if (!handshaking_.load(std::memory_order_relaxed) ||
        hello_seen_.load(std::memory_order_relaxed))
      return;
    Cancel();
  }
  std::optional<std::uint64_t> IdleSince() const override {
    if (!(handshaking_.load(std::memory_order_relaxed) ||
          awaiting_first_.load(std::memory_order_relaxed)) ||
        closed_for_room_.load(std::memory_order_relaxed)) {
      return std::nullopt;
    }
    return opened_;
  }
  bool CloseForRoom() override {
    if (!(handshaking_.load(std::memory_order_relaxed) ||
          awaiting_first_.load(std::memory_order_relaxed))) {
      return false;
    }
    closed_for_room_.store(true, std::memory_order_relaxed);
    Cancel();
    return true;
  }

  // Until the client's hello arrives the connection holds no TLS state and no coroutine,
  // as an idle plain connection holds no buffer; then Run goes on with it.
  static void WaitForHello(std::shared_ptr<TlsConnection> connection) {
    TlsConnection& self = *connection;
    self.Arm(self.listener_.limits.tls_handshake);
    self.socket_.async_wait(
        tcp::socket::wait_read, [connection = std::move(connection)](const error_code& ec) mutable {
      // Readable with nothing to read: the client closed without a hello.
          error_code available_error;
          bool closed = !ec && connection->socket_.available(available_error) == 0;
          if (ec || closed || connection->close_asked_ || connection->fired_) {
            connection->Disarm();
            connection->handshaking_.store(false, std::memory_order_relaxed);
            connection->Untrack();
            error_code ignored;
            connection->socket_.close(ignored);
            return;
          }
          connection->hello_seen_.store(true, std::memory_order_relaxed);
          auto executor = connection->timer_.get_executor();
          asio::co_spawn(executor, RunConnection(std::move(connection)), ConnectionRecovery{});
        });
  }

  asio::awaitable<void> Run() {
    bool shaken = co_await Handshake();
    // The service starts with the client's first bytes in it, so that a drain meanwhile
    // never takes a request on its way for an idle connection. A client whose handshake
    // ends in the drain connected before it began: its first request, if it comes within
    // the linger time, is served, as a plain connection's is.
    std::string first;
    if (shaken) {
      awaiting_first_.store(true, std::memory_order_relaxed);
      handshaking_.store(false, std::memory_order_relaxed);
      if (listener_.tracker != nullptr && listener_.tracker->draining())
        Arm(listener_.limits.linger);
      first = co_await ReadFirstBytes();
      awaiting_first_.store(false, std::memory_order_relaxed);
    }
    handshaking_.store(false, std::memory_order_relaxed);
    const bool serve = !first.empty() && !fired_ && !close_asked_;
    // Counted before the handshake's count goes, and until the last reply is written, so
    // that a drain never ends between the two nor before that write.
    RelayCount relay(serve ? listener_.tracker : nullptr);
    Untrack();
    error_code ignored;
    if (!serve || !StartService(first)) {
      Socket().close(ignored);
      co_return;
    }
    using asio::experimental::awaitable_operators::operator&&;
    co_await (ClientToService() && ServiceToClient());
    service_.close(ignored);
    if (!client_gone_ && !stalled_) co_await Shutdown();
    if (stalled_) Socket().set_option(asio::socket_base::linger(true, 0), ignored);
    Socket().close(ignored);
  }

 private:
  void Untrack() {
    if (!tracked_) return;
    tracked_ = false;
    listener_.tracker->Remove(IoContext(), this, closed_for_room_.load(std::memory_order_relaxed));
  }

  tcp::socket& Socket() { return stream_ ? stream_->next_layer() : socket_; }

  // Fires a cancel of the client's socket after `limit` unless disarmed first.
  void Arm(std::chrono::milliseconds limit) {
    armed_ = true;
    timer_.expires_after(limit);
    timer_.async_wait([this](const error_code& ec) {
      if (ec || !armed_) return;  // after the connection's end ec is set: `this` is not read
      fired_ = true;
      error_code ignored;
      Socket().cancel(ignored);
    });
  }
  void Disarm() {
    armed_ = false;
    timer_.cancel();
  }

  asio::awaitable<bool> Handshake() {
    if (close_asked_ || fired_) co_return false;
    stream_.emplace(std::move(socket_), *context_);
    auto [ec] = co_await stream_->async_handshake(ssl::stream_base::server, kNoThrow);
    Disarm();
    co_return !ec && !close_asked_ && !fired_;
  }

  void Cancel() {
    close_asked_ = true;
    error_code ignored;
    Socket().cancel(ignored);
  }

  // What the client sends first after the handshake (a client that sends nothing waits as
  // an idle connection does); empty when the client closed, or a drain's linger time or
  // closing for room ended the wait.
  asio::awaitable<std::string> ReadFirstBytes() {
    std::string first(kTlsRelayBytes, '\0');
    auto [ec, n] = co_await stream_->async_read_some(asio::buffer(first), kNoThrow);
    Disarm();
    first.resize(ec ? 0 : n);
    co_return first;
  }

  // The plaintext side: a socket pair, one end served as an HTTP connection, `first` already
  // in it.
  bool StartService(std::string_view first) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
      if ((errno == EMFILE || errno == ENFILE) && listener_.tracker != nullptr)
        listener_.tracker->MakeRoom();
      return false;
    }
    // At most kTlsRelayBytes into a new socket pair, whose buffer holds far more.
    if (!first.empty() && ::send(ends[0], first.data(), first.size(), MSG_NOSIGNAL) !=
                              static_cast<ssize_t>(first.size())) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
    error_code ec;
    service_.assign(local(), ends[0], ec);
    if (ec) {
      ::close(ends[0]);
      ::close(ends[1]);
      return false;
    }
    tcp::socket http(timer_.get_executor());
    http.assign(tcp::v6(), ends[1], ec);
    if (ec) {
      ::close(ends[1]);
      return false;
    }
    std::optional<std::string> client_cn;
    if (listener_.tls->client_certificates()) client_cn = PeerCommonName(stream_->native_handle());
    ServeConnection(std::move(http), peer_, std::move(client_cn), listener_);
    return true;
  }

  asio::awaitable<void> ClientToService() {
    auto buffer = std::make_unique<char[]>(kTlsRelayBytes);
    for (;;) {
      auto [ec, n] =
          co_await stream_->async_read_some(asio::buffer(buffer.get(), kTlsRelayBytes), kNoThrow);
      if (ec) {
        if (!service_gone_) client_gone_ = true;
        break;
      }
      auto [write_error, written] =
          co_await asio::async_write(service_, asio::buffer(buffer.get(), n), kNoThrow);
      if (write_error) break;
    }
    error_code ignored;
    service_.shutdown(local::socket::shutdown_send, ignored);  // the service reads the client's end
  }

  asio::awaitable<void> ServiceToClient() {
    auto buffer = std::make_unique<char[]>(kTlsRelayBytes);
    for (;;) {
      auto [ec, n] =
          co_await service_.async_read_some(asio::buffer(buffer.get(), kTlsRelayBytes), kNoThrow);
      if (ec) {
        // A reset is how the service ends a reply nobody reads (CloseStalled): so does this side.
        if (ec != asio::error::eof) stalled_ = true;
        break;
      }
      Arm(listener_.limits.send_idle);  // the send time limit, for the whole step
      auto [write_error, written] =
          co_await asio::async_write(*stream_, asio::buffer(buffer.get(), n), kNoThrow);
      Disarm();
      if (write_error) {
        if (fired_) stalled_ = true;
        client_gone_ = client_gone_ || !fired_;
        break;
      }
    }
    service_gone_ = true;
    error_code ignored;
    Socket().cancel(ignored);  // ends the read from the client
  }

  asio::awaitable<void> Shutdown() {
    fired_ = false;
    Arm(kTlsShutdownTimeLimit);
    co_await stream_->async_shutdown(kNoThrow);
    Disarm();
  }

  std::shared_ptr<ssl::context> context_;  // the context at accept time, kept for the connection
  tcp::socket socket_;  // the client's, until its hello arrives; then inside stream_
  std::optional<ssl::stream<tcp::socket>> stream_;
  std::string peer_;
  const Listener& listener_;
  asio::steady_timer timer_;
  local::socket service_;
  const std::uint64_t opened_;
  std::atomic<bool> handshaking_{true};
  std::atomic<bool> hello_seen_{false};
  std::atomic<bool> awaiting_first_{false};  // handshake done, first bytes not yet read
  std::atomic<bool> closed_for_room_{false};
  bool tracked_ = false;
  bool close_asked_ = false;
  bool armed_ = false;
  bool fired_ = false;
  bool client_gone_ = false;  // the client closed or failed: no close_notify for it
  bool service_gone_ = false;
  bool stalled_ = false;  // a reply nobody read: close with a reset
};

asio::awaitable<void> RunConnection(std::shared_ptr<TlsConnection> connection) {
  co_await connection->Run();
}

}  // namespace

void StartTlsConnection(tcp::socket socket, std::string peer, const Listener& listener) {
  auto connection = std::make_shared<TlsConnection>(std::move(socket), std::move(peer), listener,
                                                    listener.tls->Get());
  connection->Track();
  // The first wait begins on the connection's own I/O thread.
  auto executor = connection->IoContext().get_executor();
  asio::post(executor, [connection = std::move(connection)]() mutable {
    TlsConnection::WaitForHello(std::move(connection));
  });
}

}  // namespace web
