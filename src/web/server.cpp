#include "web/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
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
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "web/connection.h"
#include "web/console.h"
#include "web/errors.h"
#include "web/listen_address.h"
#include "web/process_setup.h"

namespace web {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
constexpr auto kFirstAcceptBackoff = std::chrono::milliseconds(5);
constexpr auto kMaxAcceptBackoff = std::chrono::seconds(1);
// Connections taken from the listener in one pass: as many as its queue holds, so that a
// burst is taken in one pass, while a pass still ends under a stream of new clients. What a
// pass leaves waits for a whole turn of the I/O thread, which serves a request of each of
// its ready connections first: with a smaller pass, the last clients of a large burst
// asking for signatures would wait seconds.
constexpr int kAcceptBatch = tcp::acceptor::max_listen_connections;

// System texts in the service's lower-case style: "address already in use".
std::string ErrorText(const error_code& ec) {
  std::string text = ec.message();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// Errors after which accepting can go on once some time has passed (descriptors freed).
bool IsTemporaryAcceptError(const error_code& ec) {
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
    case ETIMEDOUT: return ec.category() == boost::system::system_category();
    default: return false;
  }
}

// Accepting failed for want of descriptors, of the process or of the system.
bool IsOutOfDescriptors(const error_code& ec) {
  return ec.category() == boost::system::system_category() &&
         (ec.value() == EMFILE || ec.value() == ENFILE);
}

// Opens `acceptor` on "host:port" as Server::Listen describes.
base::Status OpenAcceptor(tcp::acceptor& acceptor, const std::string& address) {
  auto fail = [&](std::string_view step, const error_code& ec) {
    error_code ignored;
    acceptor.close(ignored);
    return base::Fail(errors::ListenFailed(address, step, ErrorText(ec)));
  };
  std::optional<ListenAddress> host_port = ParseListenAddress(address);
  if (!host_port) return base::Fail(errors::ListenWithoutPort(address));
  error_code ec;
  tcp::endpoint endpoint;
  if (host_port->host.empty()) {
    endpoint = tcp::endpoint(tcp::v6(), host_port->port);
    acceptor.open(tcp::v6(), ec);
    if (!ec) acceptor.set_option(asio::ip::v6_only(false), ec);
    if (ec) {  // no IPv6 on this host: every IPv4 interface
      error_code ignored;
      acceptor.close(ignored);
      endpoint = tcp::endpoint(tcp::v4(), host_port->port);
      acceptor.open(tcp::v4(), ec);
    }
  } else {
    asio::ip::address ip = asio::ip::make_address(host_port->host, ec);
    if (ec) return base::Fail(errors::ListenNoSuchHost(address));
    endpoint = tcp::endpoint(ip, host_port->port);
    acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) return fail("socket", ec);
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) return fail("setsockopt", ec);
  acceptor.bind(endpoint, ec);
  if (ec) return fail("bind", ec);
  acceptor.listen(tcp::acceptor::max_listen_connections, ec);
  if (ec) return fail("listen", ec);
  return {};
}

// `given` ("host:port") with the port the listener is bound to; empty when it is not open.
std::string BoundAddress(const std::string& given, std::uint16_t port) {
  if (port == 0) return {};
  std::optional<ListenAddress> host_port = ParseListenAddress(given);
  std::string host = host_port ? host_port->host : std::string();
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

}  // namespace

class Server::Impl {
 public:
  // One I/O context per core, each run by its own thread: a connection stays on one thread,
  // so no handler ever waits for another thread to be woken.
  Impl(const Router& router, Metrics* metrics, TimeLimits limits, const PoolLimits& pools)
      : tracker_([this] { Finish(Ending::kDrained); }), contexts_(MakeContexts()),
        acceptor_(*contexts_.front()), admin_acceptor_(*contexts_.front()),
        drain_timer_(*contexts_.front()), signals_(*contexts_.front()),
        hangups_(*contexts_.front()), pools_(pools),
        public_{router, pools_, metrics, &tracker_, limits} {}

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    // Connections destroyed with their contexts must not start another ending.
    finished_ = true;
  }

  base::Status Listen(std::string_view address) {
    RaiseOpenFileLimit();
    if (std::uint64_t open_files = OpenFileLimit(); open_files != 0 && open_files != UINT64_MAX) {
      tracker_.SetMaxOpen(MaxConnectionsFor(open_files) /
                          (tls_ ? kTlsDescriptorsPerConnection : 1));
    }
    IgnoreBrokenPipeSignal();
    BoundAllocatorArenas();
    address_ = std::string(address);
    BASE_RETURN_IF_ERROR(OpenAcceptor(acceptor_, address_));
    port_ = acceptor_.local_endpoint().port();
    return {};
  }

  base::Status ListenAdmin(const Router& admin, std::string_view address) {
    admin_address_ = std::string(address);
    BASE_RETURN_IF_ERROR(OpenAcceptor(admin_acceptor_, admin_address_));
    admin_port_ = admin_acceptor_.local_endpoint().port();
    admin_.emplace(Listener{admin, pools_, nullptr, nullptr, {}, admin_tls_.get()});
    return {};
  }

  void UseTls(std::shared_ptr<asio::ssl::context> context, bool client_certificates) {
    if (tls_) {
      tls_->Set(std::move(context));
      return;
    }
    tls_ = std::make_unique<TlsSlot>(std::move(context), client_certificates);
    public_.tls = tls_.get();
    if (port_ != 0 && tracker_.max_open() != static_cast<std::uint64_t>(LONG_MAX)) {
      tracker_.SetMaxOpen(tracker_.max_open() / kTlsDescriptorsPerConnection);  // Listen came first
    }
  }

  void UseAdminTls(std::shared_ptr<asio::ssl::context> context) {
    if (admin_tls_) {
      admin_tls_->Set(std::move(context));
      return;
    }
    admin_tls_ = std::make_unique<TlsSlot>(std::move(context), false);
    if (admin_) admin_->tls = admin_tls_.get();
  }

  void OnHangup(std::function<void()> hook) {
    on_hangup_ = std::move(hook);
    hangups_.add(SIGHUP);
    WaitForHangup();
  }

  std::uint16_t port() const { return port_; }
  std::uint16_t admin_port() const { return admin_port_; }
  std::string address() const { return BoundAddress(address_, port_); }
  std::string admin_address() const { return BoundAddress(admin_address_, admin_port_); }

  void OnDrain(std::function<void(std::chrono::seconds)> hook) { on_drain_ = std::move(hook); }

  void DrainOnSignals(std::chrono::seconds deadline, void (*last_words)()) {
    signals_.add(SIGTERM);
    signals_.add(SIGINT);
    WaitForSignal(deadline, last_words);
  }

  void Drain(std::chrono::seconds deadline) {
    asio::post(*contexts_.front(), [this, deadline] { BeginDrain(deadline); });
  }

  bool draining() const { return tracker_.draining(); }

  base::Result<Ending> Serve() {
    if (!acceptor_.is_open()) return base::Fail(errors::ListenerNotOpen());
    asio::co_spawn(*contexts_.front(), Accept(acceptor_, public_, address_, true), asio::detached);
    if (admin_) {
      asio::co_spawn(*contexts_.front(), Accept(admin_acceptor_, *admin_, admin_address_, false),
                     asio::detached);
    }
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
    for (auto& context : contexts_) keep_running.push_back(asio::make_work_guard(*context));
    std::vector<std::thread> helpers;
    for (std::size_t i = 1; i < contexts_.size(); ++i) {
      helpers.emplace_back([this, i] {
        contexts_[i]->run();
        FlushBatchedOut();  // lines of the last turn, when the context stopped before its flush
      });
    }
    contexts_.front()->run();
    FlushBatchedOut();
    for (std::thread& helper : helpers) helper.join();
    std::lock_guard lock(mutex_);
    if (accept_error_) return base::Fail(*accept_error_);
    return ending_;
  }

  void Stop() { Finish(Ending::kStopped); }

 private:
  static std::vector<std::unique_ptr<asio::io_context>> MakeContexts() {
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    unsigned count = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
    return contexts;
  }

  // The first ending wins: Stop, the end of a drain, its deadline, or a failed accept.
  void Finish(Ending ending) {
    if (finished_.exchange(true)) return;
    {
      std::lock_guard lock(mutex_);
      ending_ = ending;
    }
    for (auto& context : contexts_) context->stop();
  }

  // On the first context's thread, where the acceptors and the timer live.
  void BeginDrain(std::chrono::seconds deadline) {
    if (tracker_.draining()) return;
    error_code ignored;
    acceptor_.close(ignored);  // before draining() turns true: not ready means refused
    drain_timer_.expires_after(deadline);
    drain_timer_.async_wait([this](const error_code& ec) {
      if (!ec) Finish(Ending::kDrainCut);
    });
    tracker_.BeginDrain();
    if (on_drain_) on_drain_(deadline);
  }

  void WaitForHangup() {
    hangups_.async_wait([this](const error_code& ec, int) {
      if (ec) return;
      on_hangup_();
      WaitForHangup();
    });
  }

  void WaitForSignal(std::chrono::seconds deadline, void (*last_words)()) {
    signals_.async_wait([this, deadline, last_words](const error_code& ec, int) {
      if (ec) return;
      if (tracker_.draining()) {
        if (last_words != nullptr) last_words();
        ::_exit(0);
      }
      BeginDrain(deadline);
      WaitForSignal(deadline, last_words);
    });
  }

  // Waits until connections queue on `acceptor`, then takes all of them at once: a burst
  // of clients would otherwise wait for one accept per turn of the I/O thread's queue,
  // which grows with every connection it serves. Out of descriptors, or at the routes'
  // connection limit, it has the longest-idle connections closed to make room and accepts
  // again soon.
  asio::awaitable<void> Accept(tcp::acceptor& acceptor, const Listener& listener,
                               const std::string& address, bool fatal_errors) {
    auto backoff = std::chrono::steady_clock::duration(kFirstAcceptBackoff);
    asio::steady_timer timer(*contexts_.front());
    error_code ignored;
    acceptor.non_blocking(true, ignored);
    // After a pause, accept before waiting: connections left queued announce themselves
    // no more, only new arrivals do.
    bool accept_first = false;
    while (true) {
      error_code ec;
      if (!accept_first) {
        auto [wait_error] = co_await acceptor.async_wait(tcp::acceptor::wait_read, kNoThrow);
        ec = wait_error;
      }
      accept_first = false;
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (!ec) ec = AcceptQueued(acceptor, listener);
      if (!ec) {
        backoff = kFirstAcceptBackoff;
        continue;
      }
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (IsTemporaryAcceptError(ec)) {
        // Out of descriptors or memory for a moment: make room if idle connections can
        // give it, wait, then accept again.
        if (IsOutOfDescriptors(ec) && tracker_.MakeRoom()) backoff = kFirstAcceptBackoff;
        timer.expires_after(backoff);
        co_await timer.async_wait(kNoThrow);
        backoff = std::min<std::chrono::steady_clock::duration>(backoff * 2, kMaxAcceptBackoff);
        accept_first = true;
        continue;
      }
      if (!fatal_errors) co_return;  // the admin listener's end leaves the routes serving
      {
        std::lock_guard lock(mutex_);
        accept_error_ = errors::AcceptFailed(address, ErrorText(ec));
      }
      Finish(Ending::kStopped);
      co_return;
    }
  }

  // Accepts what `acceptor` (non-blocking) has queued, up to kAcceptBatch connections, and
  // deals them to the I/O threads in turn; gives the error that stopped it, none when the
  // queue ran empty or the batch was full. At the routes' connection limit it first has
  // idle connections closed to make room; with none idle it stops as if out of descriptors
  // (EMFILE), leaving the rest queued.
  error_code AcceptQueued(tcp::acceptor& acceptor, const Listener& listener) {
    for (int taken = 0; taken < kAcceptBatch; ++taken) {
      if (listener.tracker != nullptr && listener.tracker->Full() &&
          !listener.tracker->MakeRoom()) {
        return error_code(EMFILE, boost::system::system_category());
      }
      tcp::socket socket(*contexts_[next_context_]);
      error_code ec;
      acceptor.accept(socket, ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) return {};
      if (ec) return ec;
      next_context_ = (next_context_ + 1) % contexts_.size();
      socket.set_option(tcp::no_delay(true), ec);
      socket.set_option(
          asio::detail::socket_option::integer<IPPROTO_TCP, TCP_NOTSENT_LOWAT>(kMaxUnsentBytes),
          ec);
      StartConnection(std::move(socket), listener);
    }
    return {};
  }

  // Declared first, destroyed last: connections still in the contexts report to it.
  ConnectionTracker tracker_;
  std::atomic<bool> finished_{false};
  std::vector<std::unique_ptr<asio::io_context>> contexts_;
  tcp::acceptor acceptor_;
  tcp::acceptor admin_acceptor_;
  asio::steady_timer drain_timer_;
  asio::signal_set signals_;
  asio::signal_set hangups_;
  std::function<void()> on_hangup_;
  // Before the listeners that point at them.
  std::unique_ptr<TlsSlot> tls_;
  std::unique_ptr<TlsSlot> admin_tls_;
  // Destroyed before the I/O state: a handler running on a pool still uses its connection's
  // request, so their threads are joined first.
  WorkPools pools_;
  Listener public_;
  std::optional<Listener> admin_;
  std::string address_;
  std::string admin_address_;
  std::uint16_t port_ = 0;
  std::uint16_t admin_port_ = 0;
  std::size_t next_context_ = 0;  // the I/O thread of the next accepted connection
  std::mutex mutex_;  // guards accept_error_ and ending_
  std::optional<base::Error> accept_error_;
  Ending ending_ = Ending::kStopped;
  std::function<void(std::chrono::seconds)> on_drain_;
};

Server::Server(const Router& router, Metrics* metrics, TimeLimits limits, PoolLimits pools)
    : impl_(std::make_unique<Impl>(router, metrics, limits, pools)) {}

Server::~Server() = default;

base::Status Server::Listen(std::string_view address) { return impl_->Listen(address); }

base::Status Server::ListenAdmin(const Router& admin, std::string_view address) {
  return impl_->ListenAdmin(admin, address);
}

std::uint16_t Server::port() const { return impl_->port(); }

std::uint16_t Server::admin_port() const { return impl_->admin_port(); }

std::string Server::address() const { return impl_->address(); }

std::string Server::admin_address() const { return impl_->admin_address(); }

void Server::OnDrain(std::function<void(std::chrono::seconds)> hook) {
  impl_->OnDrain(std::move(hook));
}

void Server::DrainOnSignals(std::chrono::seconds deadline, void (*last_words)()) {
  impl_->DrainOnSignals(deadline, last_words);
}

void Server::Drain(std::chrono::seconds deadline) { impl_->Drain(deadline); }

void Server::UseTls(std::shared_ptr<boost::asio::ssl::context> context, bool client_certificates) {
  impl_->UseTls(std::move(context), client_certificates);
}

void Server::UseAdminTls(std::shared_ptr<boost::asio::ssl::context> context) {
  impl_->UseAdminTls(std::move(context));
}

void Server::OnHangup(std::function<void()> hook) { impl_->OnHangup(std::move(hook)); }

bool Server::draining() const { return impl_->draining(); }

base::Result<Server::Ending> Server::Serve() { return impl_->Serve(); }

void Server::Stop() { impl_->Stop(); }

}  // namespace web
