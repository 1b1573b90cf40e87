// A connection between its requests and the steps it goes through: it waits for a request
// (connection.cpp), serves it at once when it is whole at hand and runs on the I/O thread
// (request_at_once.cpp), or serves it through a coroutine that suspends wherever it must
// read on, wait or run on a pool (suspending_request.cpp); what both decide for a request
// is in exchange.h. One step at a time owns the connection: it takes a `Connection` and
// either hands it to the next step or closes it. Internal to those files.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <time.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "web/connection.h"
#include "web/limits.h"
#include "web/metrics.h"
#include "web/page_allocator.h"
#include "web/reply_head.h"
#include "web/warm_waits.h"

namespace web::connection_internal {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

using Clock = std::chrono::steady_clock;

// Requests a connection has begun before it waits for the next one with a read posted.
inline constexpr std::uint32_t kRequestsBeforeWarm = 2;

// Why a wait for the next request was ended from outside it, by the hooks of the drain
// (TrackedConnection) and of the warm waits' sweep (WarmWait), all on the connection's own
// I/O thread; the wait's handler reads it to tell where the connection goes.
enum class WaitEnd : std::uint8_t {
  kNone,           // not ended from outside: a request came, the client left, or a drain
  kCooled,         // the sweep took a warm wait's buffer back: the wait goes on for readiness
  kClosedForRoom,  // closed to make room: the connection closes even if a request came
};

// What a connection keeps between requests. While idle it is all there is of it: no
// coroutine frame, and a read buffer only while its wait is warm (web/warm_waits.h), so
// thousands of idle clients stay cheap.
struct ConnectionState final : TrackedConnection, WarmWait {
  ConnectionState(tcp::socket socket_in, std::string peer_in, const Listener& listener_in)
      : socket(std::move(socket_in)), peer(std::move(peer_in)), listener(listener_in),
        warm_waits(asio::use_service<WarmWaits>(IoContext())) {
    if (listener.metrics != nullptr) listener.metrics->ConnectionOpened();
    warm_waits.ConnectionOpened();
  }
  ConnectionState(const ConnectionState&) = delete;
  ConnectionState& operator=(const ConnectionState&) = delete;
  ~ConnectionState() override {
    warm_waits.ConnectionClosed();
    if (listener.tracker != nullptr) listener.tracker->Remove(IoContext(), this, ClosedForRoom());
    if (listener.metrics != nullptr) listener.metrics->ConnectionClosed();
  }

  asio::io_context& IoContext() {
    return static_cast<asio::io_context&>(
        asio::query(socket.get_executor(), asio::execution::context));
  }

  void CloseIfIdle() override {
    beast::error_code ignored;
    if (!ClosedForRoom()) SetWaitEnd(WaitEnd::kNone);  // a cooled wait closes too
    if (Waiting()) socket.cancel(ignored);  // the wait ends with an error and closes
  }

  std::optional<std::uint64_t> IdleSince() const override {
    if (!Waiting() || ClosedForRoom()) return std::nullopt;  // a closing one makes no more room
    return idle_since.load(std::memory_order_relaxed);
  }

  bool CloseForRoom() override {
    beast::error_code ec;
    if (socket.available(ec) > 0) return false;  // its wait ends soon, with a request
    SetWaitEnd(WaitEnd::kClosedForRoom);
    CloseIfIdle();
    return true;
  }

  // Closed to make room: a wait that ends, even with a request that came meanwhile, closes.
  bool ClosedForRoom() const {
    return wait_end_.load(std::memory_order_relaxed) == WaitEnd::kClosedForRoom;
  }
  bool Cooled() const { return wait_end_.load(std::memory_order_relaxed) == WaitEnd::kCooled; }
  // A new warm wait begins: one cooled before no longer is.
  void BeginWarmWait() {
    if (Cooled()) SetWaitEnd(WaitEnd::kNone);
  }

  bool Waiting() const { return waiting.load(std::memory_order_relaxed); }
  void SetWaiting(bool now) { waiting.store(now, std::memory_order_relaxed); }
  // The wait for the next request begins: stamped with a coarse clock, which costs no
  // system call and is fine enough to tell the longest-idle connections.
  void BeginIdle() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    idle_since.store(static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                         static_cast<std::uint64_t>(now.tv_nsec),
                     std::memory_order_relaxed);
  }

  bool CoolIfQuiet() override {
    beast::error_code ec;
    if (socket.available(ec) > 0) return false;
    if (!ClosedForRoom()) SetWaitEnd(WaitEnd::kCooled);
    socket.cancel(ec);  // the posted read ends; the connection waits for readiness
    return true;
  }

  bool draining() const { return listener.tracker != nullptr && listener.tracker->draining(); }

  // A request begins: counted up to kRequestsBeforeWarm.
  void BeginRequest() {
    if (requests < kRequestsBeforeWarm) ++requests;
  }

  tcp::socket socket;
  std::string peer;
  std::optional<std::string> client_cn;  // Request::client_cn
  // Bytes read past the current request (pipelining). Bounded: a head, a chunk-size line
  // or a trailer section that does not fit is refused (web/limits.h).
  beast::basic_flat_buffer<PageAllocator<char>> buffer{kMaxReadBufferBytes};
  const Listener& listener;
  WarmWaits& warm_waits;  // of the connection's I/O thread
  std::uint32_t requests = 0;  // begun on this connection, up to kRequestsBeforeWarm
  // Between requests, in WaitForRequest or WaitForReadiness; read by the accepting thread
  // when it makes room.
  std::atomic<bool> waiting{false};
  std::atomic<std::uint64_t> idle_since{0};  // BeginIdle

 private:
  void SetWaitEnd(WaitEnd end) { wait_end_.store(end, std::memory_order_relaxed); }

  // Written on the connection's thread only; read by the accepting thread (IdleSince).
  std::atomic<WaitEnd> wait_end_{WaitEnd::kNone};
};

// The owner of a connection: whoever holds it serves it, hands it on, or closes it.
using Connection = std::unique_ptr<ConnectionState>;

void Close(ConnectionState& state);

// Closes the connection after a reply that made no progress: with a reset, so that the
// kernel drops the unsent bytes rather than keep offering them to a client that reads none.
void CloseStalled(ConnectionState& state);

// Writes all of `pieces`, waiting while the socket takes nothing for at most the send time
// limit (TimeLimits::send_idle) each time; fails with asio::error::timed_out when it passes,
// or with the socket's error.
asio::awaitable<beast::error_code> WriteAll(ConnectionState& state,
                                            std::array<asio::const_buffer, 2> pieces);

// A reply as it goes out: its head, its body (none for HEAD), and whether the connection
// stays open after it. It owns its bytes, so that it outlives the request's context.
struct WireReply {
  std::string head;
  std::string body;
  ConnectionMode mode = ConnectionMode::kKeepAlive;

  std::array<asio::const_buffer, 2> pieces() const {
    return {asio::buffer(head), asio::buffer(body)};
  }
};

// The steps of a connection; each takes it over.
//
// Waits for the next request (connection.cpp).
void WaitForRequest(Connection connection);
// Sends `unsent` if given (queued behind its console lines); then serves what the buffer
// holds, at once while it can (request_at_once.cpp).
void ServeBuffered(Connection connection, std::optional<WireReply> unsent);
void ServeBuffered(Connection connection);
// Serves a connection whose socket turned readable after a wait without a buffer
// (request_at_once.cpp).
void ServeReadable(Connection connection);
// Serves the request at the front of the buffer through a coroutine, which suspends where it
// must wait (suspending_request.cpp).
void ServeSuspending(Connection connection);
// Sends the rest of `reply`, from byte `sent` on, as the socket drains, then goes on with
// the connection or closes it (suspending_request.cpp).
void SendRestSuspending(Connection connection, WireReply reply, std::size_t sent);

}  // namespace web::connection_internal
