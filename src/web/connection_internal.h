// What the two ways of serving a request on a connection share: the connection's state,
// the parser, the request count, routing and finishing a reply. A request that is whole in
// the buffer and runs on the I/O thread is served inline (inline_request.cpp); anything else
// goes through a coroutine that reads, waits and refuses as it must (coroutine_request.cpp).
// Internal to those files and connection.cpp, which waits between requests.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <time.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>

#include "web/connection.h"
#include "web/context.h"
#include "web/limits.h"
#include "web/metrics.h"
#include "web/page_allocator.h"
#include "web/reply_head.h"
#include "web/request.h"
#include "web/router.h"
#include "web/warm_waits.h"

namespace web::connection_internal {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using Clock = std::chrono::steady_clock;

// Requests a connection has begun before it waits for the next one with a read posted.
inline constexpr std::uint32_t kRequestsBeforeWarm = 2;
// Room for the head of a usual reply, so that writing it seldom grows the string.
inline constexpr std::size_t kReplyHeadBytes = 256;

// A Beast body that streams into RequestBody, which keeps kBodyMemoryBytes in memory and
// spills the rest to an anonymous file: a large upload is never held whole in memory.
struct SpoolBody {
  using value_type = RequestBody;

  class reader {
   public:
    template <bool is_request, class Fields>
    reader(http::header<is_request, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      if (length) body_.Reserve(*length);
      ec = {};
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t taken = 0;
      for (auto buffer : beast::buffers_range_ref(buffers)) {
        if (!body_.Append({static_cast<const char*>(buffer.data()), buffer.size()})) {
          ec = asio::error::no_buffer_space;
          return taken;
        }
        taken += buffer.size();
      }
      ec = {};
      return taken;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// The head's fields are allocated from an arena of the request (HeadMemory).
using Parser = http::request_parser<SpoolBody, std::pmr::polymorphic_allocator<char>>;

// Where a request's head is stored while it is parsed: an arena that begins with room for
// a usual head, on the stack or in the request's coroutine frame, so that the request line and each
// field cost no allocation of their own; a larger head takes more from the heap.
class HeadMemory {
 public:
  HeadMemory() = default;
  HeadMemory(const HeadMemory&) = delete;
  HeadMemory& operator=(const HeadMemory&) = delete;

  std::pmr::polymorphic_allocator<char> allocator() { return &arena_; }

 private:
  static constexpr std::size_t kInitialBytes = 1024;
  std::array<std::byte, kInitialBytes> initial_;
  std::pmr::monotonic_buffer_resource arena_{initial_.data(), initial_.size()};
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
    cooled = false;
    if (Waiting()) socket.cancel(ignored);  // the wait ends with an error and closes
  }

  std::optional<std::uint64_t> IdleSince() const override {
    if (!Waiting() || ClosedForRoom()) return std::nullopt;  // a closing one makes no more room
    return idle_since.load(std::memory_order_relaxed);
  }

  bool CloseForRoom() override {
    beast::error_code ec;
    if (socket.available(ec) > 0) return false;  // its wait ends soon, with a request
    closed_for_room.store(true, std::memory_order_relaxed);
    CloseIfIdle();
    return true;
  }

  // Closed to make room: a wait that ends, even with a request that came meanwhile, closes.
  bool ClosedForRoom() const { return closed_for_room.load(std::memory_order_relaxed); }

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
    cooled = true;
    socket.cancel(ec);  // the posted read ends; the connection waits for readiness
    return true;
  }

  bool draining() const { return listener.tracker != nullptr && listener.tracker->draining(); }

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
  bool cooled = false;  // the sweep ended the posted read of a warm wait
  std::atomic<bool> closed_for_room{false};
};

// Counts one request for the metrics, from its head to its reply.
class RequestCount {
 public:
  explicit RequestCount(Metrics* metrics)
      : metrics_(metrics), start_(std::chrono::steady_clock::now()) {
    if (metrics_ != nullptr) metrics_->RequestStarted();
  }
  ~RequestCount() {
    if (metrics_ != nullptr) metrics_->RequestEnded();
  }
  RequestCount(const RequestCount&) = delete;
  RequestCount& operator=(const RequestCount&) = delete;

  // A reply that no route made: a refused request, a 404 or a redirect.
  void Refused() { Answered(kUnmatchedRoute, Outcome::kHttp); }

  void Answered(std::string_view route, Outcome outcome) {
    if (metrics_ == nullptr) return;
    metrics_->RequestAnswered(route, outcome, std::chrono::steady_clock::now() - start_);
  }

  // What the chain noted for the metrics: the store's failures and the bytes it stored.
  void Noted(const Context& ctx) {
    if (metrics_ == nullptr) return;
    if (auto kind = ctx.failure_kind()) metrics_->CountStoreFailure(*kind);
    if (ctx.uploaded_bytes() != 0) metrics_->AddUploadedBytes(ctx.uploaded_bytes());
  }

 private:
  Metrics* metrics_;
  std::chrono::steady_clock::time_point start_;
};

void Close(ConnectionState& state);

ConnectionMode ModeAfter(const Parser& parser);

// A request whose head is in, and what the router decided for it.
struct Routed {
  Request request;
  RouteMatch match;
};

// Takes the head from `parser` and routes it; nothing when the target is malformed.
std::optional<Routed> Route(const ConnectionState& state, const Parser& parser);

// The most of a body the route lets be read: its own limit, or more when its handler runs
// without a body that is longer (kMaxUnusedBodyBytes are read and dropped).
std::uint64_t BodyReadLimit(const BodyAllowance& allowance);

bool ExpectsContinue(const Parser& parser);

// Hands `bytes` (what is held of the request, from its start until its head is in) to the
// parser; gives how many it took. The parser takes a head's complete fields as they come and
// bounds only each read's part of it, so a head goes in only once it ends within the first
// kMaxHeaderBytes, and is refused once that many are held without its end. Once the head of
// a chunked request is in, at most kMaxChunkLineBytes go in at a time, so that a chunk-size
// line or trailer section longer than that never parses, however it arrived: the parser
// asks for more while the caller holds more than the limit, which it then refuses.
std::size_t PutBytes(Parser& parser, asio::const_buffer bytes, beast::error_code& ec);

// The pool the route's chain runs on (web::Execution), or null for the I/O thread: a body
// large enough for decoding to take a while goes to the CPU pool. Neither path of a
// connection serves a request with a pool on the I/O thread.
WorkPool* PoolFor(const Listener& listener, const RouteMatch& match, std::uint64_t body_bytes);

// Queues the write of this thread's console batch, once per batch. A reply posted after it
// goes out after its request's lines.
void QueueBatchedOutFlush(const asio::any_io_executor& executor);

// What becomes of a request body, decided from the head before any of it is read.
enum class BodyFate {
  kRead,  // read as it comes (also when the route will not use it, if it is short)
  kUnread,  // longer than the route can use: the handler runs without it
  kRefused,  // longer than the route can use, and the route has no reply for that: 413
};

// After the route has answered: counts the request and writes the reply's head into `head`.
// Gives whether the connection stays open after the reply.
ConnectionMode FinishReply(ConnectionState& state, const Parser& parser, const Routed& routed,
                           const Context& ctx, BodyFate fate, RequestCount& count,
                           std::string& head);

// Writes all of `pieces`, waiting while the socket takes nothing for at most the send time
// limit (TimeLimits::send_idle) each time; fails with asio::error::timed_out when it passes,
// or with the socket's error.
asio::awaitable<beast::error_code> WriteAll(ConnectionState& state,
                                            std::array<asio::const_buffer, 2> pieces);

// Closes the connection after a reply that made no progress: with a reset, so that the
// kernel drops the unsent bytes rather than keep offering them to a client that reads none.
void CloseStalled(ConnectionState& state);

struct InlineReply;

// Where a connection goes next; each takes the connection over.
//
// Waits for the next request (connection.cpp).
void WaitForRequest(std::unique_ptr<ConnectionState> state);
// Serves the request at the front of the buffer through a coroutine (coroutine_request.cpp).
void ServeThroughCoroutineSoon(std::unique_ptr<ConnectionState> state);
// Sends `unsent` if given, then serves what the buffer holds (inline_request.cpp).
void ServeBuffered(std::unique_ptr<ConnectionState> state, InlineReply* unsent = nullptr);
// Serves a connection whose socket turned readable after a wait without a buffer
// (inline_request.cpp).
void ServeReadable(std::unique_ptr<ConnectionState> state);

}  // namespace web::connection_internal
