#include "web/connection.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include "web/console.h"
#include "web/limits.h"
#include "web/memory_trim.h"
#include "web/metrics.h"
#include "web/page_allocator.h"
#include "web/reply_head.h"
#include "web/request_id.h"
#include "web/request_target.h"
#include "web/warm_waits.h"

namespace web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using Clock = std::chrono::steady_clock;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
// Requests a connection has begun before it waits for the next one with a read posted.
constexpr std::uint32_t kRequestsBeforeWarm = 2;
// Room for the head of a usual reply, so that writing it seldom grows the string.
constexpr std::size_t kReplyHeadBytes = 256;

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
// a usual head, in the request's coroutine frame, so that the request line and each field
// cost no allocation of their own; a larger head takes more from the heap.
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

// "1.2.3.4:80" or "[::1]:80"; an IPv4 client on the dual-stack socket shows as IPv4.
std::string PeerText(const tcp::socket& socket) {
  beast::error_code ec;
  tcp::endpoint endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  asio::ip::address address = endpoint.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  std::string port = std::to_string(endpoint.port());
  if (address.is_v6()) return "[" + address.to_string() + "]:" + port;
  return address.to_string() + ":" + port;
}

ConnectionMode ModeAfter(const Parser& parser) {
  if (!parser.keep_alive()) return ConnectionMode::kClose;
  return parser.get().version() == 10 ? ConnectionMode::kKeepAliveHttp10
                                      : ConnectionMode::kKeepAlive;
}

// What a connection keeps between requests. While idle it is all there is of it: no
// coroutine frame, and a read buffer only while its wait is warm (web/warm_waits.h), so
// thousands of idle clients stay cheap.
struct ConnectionState final : TrackedConnection, WarmWait {
  ConnectionState(tcp::socket socket_in, std::string peer_in, const Listener& listener_in)
      : socket(std::move(socket_in)),
        peer(std::move(peer_in)),
        listener(listener_in),
        warm_waits(asio::use_service<WarmWaits>(IoContext())) {
    if (listener.metrics != nullptr) listener.metrics->ConnectionOpened();
    warm_waits.ConnectionOpened();
  }
  ~ConnectionState() override {
    warm_waits.ConnectionClosed();
    if (listener.tracker != nullptr) listener.tracker->Remove(IoContext(), this);
    if (listener.metrics != nullptr) listener.metrics->ConnectionClosed();
  }

  asio::io_context& IoContext() {
    return static_cast<asio::io_context&>(asio::query(socket.get_executor(), asio::execution::context));
  }

  void CloseIfIdle() override {
    beast::error_code ignored;
    cooled = false;
    if (waiting) socket.cancel(ignored);  // the wait ends with an error and closes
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
  // Bytes read past the current request (pipelining). Bounded: a head, a chunk-size line
  // or a trailer section that does not fit is refused (web/limits.h).
  beast::basic_flat_buffer<PageAllocator<char>> buffer{kMaxReadBufferBytes};
  const Listener& listener;
  WarmWaits& warm_waits;  // of the connection's I/O thread
  std::uint32_t requests = 0;  // begun on this connection, up to kRequestsBeforeWarm
  bool waiting = false;   // between requests, in WaitForRequest or WaitForReadiness
  bool cooled = false;    // the sweep ended the posted read of a warm wait
};

// Counts one request for the metrics, from its head to its reply.
class RequestCount {
 public:
  explicit RequestCount(Metrics* metrics) : metrics_(metrics), start_(std::chrono::steady_clock::now()) {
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

void Close(ConnectionState& state) {
  beast::error_code ignored;
  state.socket.shutdown(tcp::socket::shutdown_send, ignored);
  state.socket.close(ignored);
}

// How reading a part of a request ended.
enum class ReadEnd {
  kDone,       // the part is complete
  kGone,       // the client closed or the socket failed: close without a reply
  kTimedOut,   // a time limit passed: close without a reply
  kRefused,    // malformed, or beyond a limit of the HTTP layer: reply `status`, then close
  kOverLimit,  // a chunked body grew beyond what its route can use
};

struct ReadResult {
  ReadEnd end = ReadEnd::kDone;
  int status = 0;  // kRefused only
};

ReadResult Refusal(const beast::error_code& ec) {
  if (ec == http::error::header_limit) return {ReadEnd::kRefused, 431};
  if (ec == http::error::body_limit) return {ReadEnd::kOverLimit};
  return {ReadEnd::kRefused, 400};
}

// Waits until the socket has something to read (or fails); false when `deadline` comes
// first.
asio::awaitable<bool> WaitReadable(tcp::socket& socket, Clock::time_point deadline) {
  asio::steady_timer timer(socket.get_executor(), deadline);
  auto [order, wait_error, timer_error] =
      co_await asio::experimental::make_parallel_group(
          socket.async_wait(tcp::socket::wait_read, asio::deferred),
          timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  co_return order[0] == 0;
}

// One read into the buffer. The socket is non-blocking, so bytes at hand are taken at once
// and only a read that would block waits, until `deadline`.
asio::awaitable<ReadResult> ReadSome(ConnectionState& state, Clock::time_point deadline) {
  std::size_t room = std::min(kReadBytes, state.buffer.max_size() - state.buffer.size());
  if (room == 0) co_return ReadResult{ReadEnd::kRefused, 400};
  auto space = state.buffer.prepare(room);
  for (;;) {
    beast::error_code ec;
    std::size_t n = state.socket.read_some(space, ec);
    if (!ec) {
      state.buffer.commit(n);
      co_return ReadResult{};
    }
    if (ec != asio::error::would_block && ec != asio::error::try_again) {
      co_return ReadResult{ReadEnd::kGone};  // end of stream included
    }
    if (!co_await WaitReadable(state.socket, deadline)) co_return ReadResult{ReadEnd::kTimedOut};
  }
}

enum class Part { kHead, kWhole };

// Feeds the parser what the buffer holds. Gives the result once `part` is complete or cannot
// be, nothing when more bytes are needed.
std::optional<ReadResult> FeedBuffered(ConnectionState& state, Parser& parser, Part part) {
  for (;;) {
    if (part == Part::kHead ? parser.is_header_done() : parser.is_done()) return ReadResult{};
    if (state.buffer.size() == 0) return std::nullopt;
    beast::error_code ec;
    state.buffer.consume(parser.put(state.buffer.data(), ec));
    if (!ec) continue;
    if (ec != http::error::need_more) return Refusal(ec);
    // Whatever the body parser leaves is an unfinished chunk-size line or trailer section.
    if (part == Part::kWhole && state.buffer.size() > kMaxChunkLineBytes) {
      return ReadResult{ReadEnd::kRefused, 400};
    }
    return std::nullopt;
  }
}

// Feeds the parser from the buffer, reading more while it asks for more, until the head
// (kHead) or the whole request (kWhole) is complete. The head must be complete by
// `head_deadline`; while the body is read, every read must bring a byte within the body
// time limit.
asio::awaitable<ReadResult> Parse(ConnectionState& state, Parser& parser, Part part,
                                  Clock::time_point head_deadline) {
  for (;;) {
    if (std::optional<ReadResult> fed = FeedBuffered(state, parser, part)) co_return *fed;
    Clock::time_point deadline =
        part == Part::kHead ? head_deadline : Clock::now() + state.listener.limits.body_idle;
    ReadResult read = co_await ReadSome(state, deadline);
    if (read.end != ReadEnd::kDone) co_return read;
  }
}

// After a reply that leaves request bytes unread: stop sending, then read and drop what
// the client still sends until it closes, or for the linger time and kMaxLingerBytes at
// most, so that the client reads the reply and an orderly end rather than a reset.
asio::awaitable<void> Linger(ConnectionState& state) {
  beast::error_code ignored;
  state.socket.shutdown(tcp::socket::shutdown_send, ignored);
  Clock::time_point deadline = Clock::now() + state.listener.limits.linger;
  std::uint64_t dropped = 0;
  state.buffer.consume(state.buffer.size());
  while (dropped < kMaxLingerBytes && Clock::now() < deadline) {
    ReadResult read = co_await ReadSome(state, deadline);
    if (read.end != ReadEnd::kDone) break;
    dropped += state.buffer.size();
    state.buffer.consume(state.buffer.size());
  }
}

// The server's own reply to a request it will not serve; the connection then closes.
asio::awaitable<void> Refuse(ConnectionState& state, int status) {
  std::string text = ErrorReplyText(status);
  auto [ec, written] = co_await asio::async_write(state.socket, asio::buffer(text), kNoThrow);
  if (!ec) co_await Linger(state);
}

// Ends a request whose head or body could not be read.
asio::awaitable<void> EndUnread(ConnectionState& state, const ReadResult& read) {
  if (read.end == ReadEnd::kRefused) co_await Refuse(state, read.status);
}

// The request line and the header fields; trailer fields never join them.
Request TakeHead(const Parser& parser, const std::string& peer) {
  const auto& message = parser.get();
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  request.headers.Reserve(static_cast<std::size_t>(std::distance(message.begin(), message.end())));
  for (const auto& field : message) {
    request.headers.Add(std::string(field.name_string()), std::string(field.value()));
  }
  request.peer = peer;
  return request;
}

// A request whose head is in, and what the router decided for it.
struct Routed {
  Request request;
  RouteMatch match;
};

// Takes the head from `parser` and routes it; nothing when the target is malformed.
std::optional<Routed> Route(const ConnectionState& state, const Parser& parser) {
  Request request = TakeHead(parser, state.peer);
  auto target = SplitTarget(request.target);
  if (!target) return std::nullopt;
  request.path = std::move(target->path);
  request.raw_query = std::move(target->raw_query);
  request.id = RequestIdFor(request.headers.Get(kRequestIdHeader));
  RouteMatch match = state.listener.router.Match(request.method, request.path, request.raw_query);
  return Routed{std::move(request), std::move(match)};
}

// The most of a body the route lets be read: its own limit, or more when its handler runs
// without a body that is longer (kMaxUnusedBodyBytes are read and dropped).
std::uint64_t BodyReadLimit(const BodyAllowance& allowance) {
  if (allowance.handler_runs_when_longer) return std::max(allowance.max_bytes, kMaxUnusedBodyBytes);
  return allowance.max_bytes;
}

bool ExpectsContinue(const Parser& parser) {
  return beast::iequals(parser.get()[http::field::expect], "100-continue");
}

// What becomes of a request body, decided from the head before any of it is read.
enum class BodyFate {
  kRead,     // read as it comes (also when the route will not use it, if it is short)
  kUnread,   // longer than the route can use: the handler runs without it
  kRefused,  // longer than the route can use, and the route has no reply for that: 413
};

// Reads the body unless the head shows it is longer than the route can use; a chunked body
// is cut off where it grows beyond that. Gives the body's fate, or why reading failed.
asio::awaitable<std::pair<BodyFate, ReadResult>> ReadBody(ConnectionState& state, Parser& parser,
                                                          const BodyAllowance& allowance) {
  std::uint64_t limit = BodyReadLimit(allowance);
  BodyFate longer = allowance.handler_runs_when_longer ? BodyFate::kUnread : BodyFate::kRefused;
  if (parser.is_done()) co_return std::pair{BodyFate::kRead, ReadResult{}};
  if (auto length = parser.content_length(); length && *length > limit) {
    co_return std::pair{longer, ReadResult{}};
  }
  if (ExpectsContinue(parser)) {
    constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(state.socket, asio::buffer(kContinue), kNoThrow);
    if (ec) co_return std::pair{BodyFate::kRead, ReadResult{ReadEnd::kGone}};
  }
  parser.body_limit(limit);
  parser.eager(true);
  ReadResult read = co_await Parse(state, parser, Part::kWhole, {});
  if (read.end == ReadEnd::kOverLimit) co_return std::pair{longer, ReadResult{}};
  co_return std::pair{BodyFate::kRead, read};
}

// Whether the route's chain runs on the blocking pool: when the route may block, or when its
// body is large enough for decoding to take a while.
bool RunsOnPool(const Context& ctx, const RouteMatch& match) {
  return match.kind == RouteMatch::Kind::kRoute &&
         (match.execution == Execution::kBlocking || ctx.request().body.size() > kMaxInlineBodyBytes);
}

// Runs the route's chain on the blocking pool and resumes on the connection's thread.
asio::awaitable<void> ServeOnPool(ConnectionState& state, Context& ctx, const RouteMatch& match) {
  const Router& router = state.listener.router;
  co_await asio::co_spawn(
      state.listener.pool.executor(),
      [&]() -> asio::awaitable<void> {
        router.Serve(ctx, match);
        co_return;
      },
      asio::use_awaitable);
}

// After the route has answered: counts the request and writes the reply's head into `head`.
// Gives whether the connection stays open after the reply.
ConnectionMode FinishReply(ConnectionState& state, const Parser& parser, const Routed& routed,
                           const Context& ctx, BodyFate fate, RequestCount& count, std::string& head) {
  const RouteMatch& match = routed.match;
  if (routed.request.body.size() >= kTrimAfterBodyBytes) TrimFreedMemorySoon(state.socket.get_executor());
  count.Answered(match.kind == RouteMatch::Kind::kRoute ? match.pattern : kUnmatchedRoute, ctx.outcome());
  count.Noted(ctx);
  // A body left unread ends the connection; so does a drain, after the reply under way.
  ConnectionMode mode = fate == BodyFate::kUnread || state.draining() ? ConnectionMode::kClose
                                                                       : ModeAfter(parser);
  head.clear();
  // The id is added here rather than in a layer: redirects and the recovery layer's 500
  // carry it too.
  AppendReplyHead(head, ctx.reply(), routed.request.id, mode);
  return mode;
}

// Reads, routes and answers one request; gives whether the connection stays open.
asio::awaitable<bool> ServeRequest(ConnectionState& state, std::string& head) {
  if (state.requests < kRequestsBeforeWarm) ++state.requests;
  tcp::socket& socket = state.socket;
  HeadMemory head_memory;
  Parser parser(std::piecewise_construct, std::make_tuple(), std::make_tuple(head_memory.allocator()));
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
  parser.body_limit(boost::none);  // the route decides, once the head is in

  // A head that is already in the buffer needs no coroutine of its own.
  std::optional<ReadResult> fed = FeedBuffered(state, parser, Part::kHead);
  ReadResult read;
  if (fed) {
    read = *fed;
  } else {
    read = co_await Parse(state, parser, Part::kHead, Clock::now() + state.listener.limits.head);
  }
  if (read.end != ReadEnd::kDone) {
    if (read.end == ReadEnd::kRefused) RequestCount(state.listener.metrics).Refused();
    co_await EndUnread(state, read);
    co_return false;
  }
  RequestCount count(state.listener.metrics);
  std::optional<Routed> routed = Route(state, parser);
  if (!routed) {
    count.Refused();
    co_await Refuse(state, 400);
    co_return false;
  }
  Request& request = routed->request;
  const RouteMatch& match = routed->match;

  std::pair<BodyFate, ReadResult> body_fate{BodyFate::kRead, ReadResult{}};
  if (!parser.is_done()) body_fate = co_await ReadBody(state, parser, match.body(request));
  auto [fate, body_read] = body_fate;
  if (body_read.end != ReadEnd::kDone) {
    if (body_read.end == ReadEnd::kRefused) count.Refused();
    co_await EndUnread(state, body_read);
    co_return false;
  }
  if (fate == BodyFate::kRefused) {
    count.Refused();
    co_await Refuse(state, 413);
    co_return false;
  }
  if (fate == BodyFate::kUnread) {
    request.body.MarkTooLarge();
  } else {
    request.body = std::move(parser.get().body());
  }

  Context ctx(request);
  if (RunsOnPool(ctx, match)) {
    co_await ServeOnPool(state, ctx, match);
  } else {
    BatchedOut batched;
    state.listener.router.Serve(ctx, match);  // the route's chain, or the router's own reply
  }
  ConnectionMode mode = FinishReply(state, parser, *routed, ctx, fate, count, head);
  std::string_view body = request.method == "HEAD" ? std::string_view() : ctx.reply().body;
  std::array<asio::const_buffer, 2> pieces{asio::buffer(head), asio::buffer(body)};
  if (BatchedOutPending()) {
    // The request's console lines wait in the I/O thread's batch: one write, queued behind
    // the requests of this turn, carries them all, and this reply goes out after it.
    auto executor = socket.get_executor();
    if (ClaimBatchedOutFlush()) asio::post(executor, FlushBatchedOut);
    co_await asio::post(executor, asio::use_awaitable);
  }
  auto [write_error, written] = co_await asio::async_write(socket, pieces, kNoThrow);
  if (!write_error && fate == BodyFate::kUnread) co_await Linger(state);
  co_return !write_error && mode != ConnectionMode::kClose;
}

void WaitForRequest(std::unique_ptr<ConnectionState> state);
void WaitForReadiness(std::unique_ptr<ConnectionState> state);

// The reply of a request served inline, kept until it is written.
struct InlineReply {
  std::string head;
  std::string body;
  ConnectionMode mode = ConnectionMode::kKeepAlive;
};

void ServeBuffered(std::unique_ptr<ConnectionState> state, InlineReply* unsent = nullptr);

// Serves the request at the front through ServeRequest, which reads, waits and refuses as
// it must, then goes on with ServeBuffered.
asio::awaitable<void> ServeThroughCoroutine(std::unique_ptr<ConnectionState> state) {
  std::string head;
  head.reserve(kReplyHeadBytes);
  if (!co_await ServeRequest(*state, head)) {
    Close(*state);
    co_return;
  }
  ServeBuffered(std::move(state));
}

// Serves the request at the front of `bytes` at once, without a coroutine, when it is whole
// there and its route runs on this thread: the usual request of a client that keeps its
// connection. Sets `used` to the bytes it took. Anything else (a request still arriving,
// one to refuse, a body to read or to leave unread, a route for the blocking pool) gives
// nothing, and ServeRequest then parses the same bytes again and does what it needs.
std::optional<InlineReply> ServeInline(ConnectionState& state, std::string_view bytes_in, std::size_t& used) {
  HeadMemory head_memory;
  Parser parser(std::piecewise_construct, std::make_tuple(), std::make_tuple(head_memory.allocator()));
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
  parser.body_limit(boost::none);  // the route decides, once the head is in
  const char* bytes = bytes_in.data();
  const std::size_t size = bytes_in.size();
  beast::error_code ec;
  used = parser.put(asio::buffer(bytes, size), ec);
  if (ec || !parser.is_header_done()) return std::nullopt;
  std::optional<Routed> routed = Route(state, parser);
  if (!routed) return std::nullopt;
  Request& request = routed->request;
  const RouteMatch& match = routed->match;
  if (match.kind == RouteMatch::Kind::kRoute && match.execution == Execution::kBlocking) return std::nullopt;
  if (!parser.is_done()) {
    std::uint64_t limit = BodyReadLimit(match.body(request));
    if (auto length = parser.content_length(); length && *length > limit) return std::nullopt;
    if (ExpectsContinue(parser) || used == size) return std::nullopt;
    parser.body_limit(limit);
    parser.eager(true);
    used += parser.put(asio::buffer(bytes + used, size - used), ec);
    if (ec || !parser.is_done()) return std::nullopt;
  }
  if (parser.get().body().size() > kMaxInlineBodyBytes) return std::nullopt;  // for the pool
  if (state.requests < kRequestsBeforeWarm) ++state.requests;

  RequestCount count(state.listener.metrics);
  request.body = std::move(parser.get().body());
  Context ctx(request);
  {
    BatchedOut batched;
    state.listener.router.Serve(ctx, match);  // the route's chain, or the router's own reply
  }
  InlineReply reply;
  reply.head.reserve(kReplyHeadBytes);
  reply.mode = FinishReply(state, parser, *routed, ctx, BodyFate::kRead, count, reply.head);
  if (request.method != "HEAD") reply.body = std::move(ctx.reply().body);
  return reply;
}

// Sends `reply` at once when the socket takes all of it, and gives the connection back to go
// on with; otherwise the rest goes out as the socket drains and the connection goes on from
// there, or it closes: then nothing is given back.
std::unique_ptr<ConnectionState> SendInline(std::unique_ptr<ConnectionState> state, InlineReply&& reply) {
  std::array<asio::const_buffer, 2> pieces{asio::buffer(reply.head), asio::buffer(reply.body)};
  beast::error_code ec;
  std::size_t sent = state->socket.write_some(pieces, ec);  // the socket does not block
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    sent = 0;
  } else if (ec) {
    Close(*state);
    return nullptr;
  }
  if (sent == reply.head.size() + reply.body.size()) {
    if (reply.mode != ConnectionMode::kClose) return state;
    Close(*state);
    return nullptr;
  }
  auto rest = std::make_unique<InlineReply>(std::move(reply));  // stays put while it is written
  beast::buffers_suffix<std::array<asio::const_buffer, 2>> unsent(
      std::array<asio::const_buffer, 2>{asio::buffer(rest->head), asio::buffer(rest->body)});
  unsent.consume(sent);
  tcp::socket& socket = state->socket;
  asio::async_write(socket, unsent,
                    [state = std::move(state), rest = std::move(rest)](beast::error_code write_error, std::size_t) mutable {
                      if (write_error || rest->mode == ConnectionMode::kClose) {
                        Close(*state);
                        return;
                      }
                      ServeBuffered(std::move(state));
                    });
  return nullptr;
}

// Sends `reply` after the console lines of its turn: at once when none wait, else in a
// handler queued behind their write. Gives the connection back when the reply went out
// whole and the connection stays open.
std::unique_ptr<ConnectionState> Deliver(std::unique_ptr<ConnectionState> state, InlineReply&& reply) {
  if (!BatchedOutPending()) return SendInline(std::move(state), std::move(reply));
  auto executor = state->socket.get_executor();
  if (ClaimBatchedOutFlush()) asio::post(executor, FlushBatchedOut);
  asio::post(executor, [state = std::move(state), reply = std::move(reply)]() mutable {
    ServeBuffered(std::move(state), &reply);
  });
  return nullptr;
}

void ServeThroughCoroutineSoon(std::unique_ptr<ConnectionState> state) {
  auto executor = state->socket.get_executor();
  asio::co_spawn(executor, ServeThroughCoroutine(std::move(state)), asio::detached);
}

// Sends `unsent` if given; then serves what the buffer holds, inline while it can, else
// through ServeThroughCoroutine, and waits for the next request.
void ServeBuffered(std::unique_ptr<ConnectionState> state, InlineReply* unsent) {
  try {
    if (unsent != nullptr && !(state = SendInline(std::move(state), std::move(*unsent)))) return;
    while (state->buffer.size() > 0) {
      std::size_t used = 0;
      std::string_view bytes(static_cast<const char*>(state->buffer.data().data()), state->buffer.size());
      std::optional<InlineReply> reply = ServeInline(*state, bytes, used);
      if (!reply) {
        ServeThroughCoroutineSoon(std::move(state));
        return;
      }
      state->buffer.consume(used);
      if (!(state = Deliver(std::move(state), std::move(*reply)))) return;
    }
    WaitForRequest(std::move(state));
  } catch (const std::exception&) {
    // Out of memory, most likely: the connection closes, as a failed coroutine's would.
  }
}

// Serves a connection whose socket turned readable after a wait without a buffer. The
// request is read into a buffer of the I/O thread's, so that a connection whose request is
// whole in one read never needs a buffer of its own: one allocated and freed for each
// request came and went at the heap's top, which the allocator gave back to the system and
// took again every few requests. Bytes the request leaves over move to the connection's
// buffer.
void ServeReadable(std::unique_ptr<ConnectionState> state) {
  try {
    if (state->buffer.size() > 0) {  // not so far: a connection waits for readiness with none
      ServeThroughCoroutineSoon(std::move(state));
      return;
    }
    thread_local std::array<char, kWarmReadBytes> scratch;
    beast::error_code ec;
    std::size_t n = state->socket.read_some(asio::buffer(scratch), ec);
    if (ec || n == 0) {
      ServeThroughCoroutineSoon(std::move(state));  // it waits, or closes, as it should
      return;
    }
    std::size_t used = 0;
    std::optional<InlineReply> reply = ServeInline(*state, std::string_view(scratch.data(), n), used);
    if (!reply) used = 0;
    if (used < n) {
      auto space = state->buffer.prepare(n - used);
      std::memcpy(space.data(), scratch.data() + used, n - used);
      state->buffer.commit(n - used);
    }
    if (!reply) {
      ServeThroughCoroutineSoon(std::move(state));
      return;
    }
    if ((state = Deliver(std::move(state), std::move(*reply)))) ServeBuffered(std::move(state));
  } catch (const std::exception&) {
    // As in ServeBuffered.
  }
}

// Waits for the next request with a read posted into a small buffer: when the request comes,
// the reactor reads it, and waiting cost no system call (web/warm_waits.h). Only a client
// that has come back already is expected back soon: the others wait without a buffer.
void WaitForRequest(std::unique_ptr<ConnectionState> state) {
  if (state->draining()) {
    Close(*state);
    return;
  }
  if (state->requests < kRequestsBeforeWarm || !state->warm_waits.Allowed()) {
    WaitForReadiness(std::move(state));
    return;
  }
  if (state->buffer.capacity() > kWarmReadBytes) state->buffer.shrink_to_fit();
  auto space = state->buffer.prepare(kWarmReadBytes);
  state->waiting = true;
  state->cooled = false;
  state->warm_waits.Add(*state);
  tcp::socket& socket = state->socket;
  socket.async_read_some(space, [state = std::move(state)](beast::error_code ec, std::size_t n) mutable {
    state->waiting = false;
    state->EndWarmWait();
    if (!ec) {
      state->buffer.commit(n);
      ServeBuffered(std::move(state));
    } else if (ec == asio::error::operation_aborted && state->cooled) {
      WaitForReadiness(std::move(state));
    } else {
      Close(*state);  // end of stream included
    }
  });
}

// Waits for the next request without a buffer; the request is read once it is there.
void WaitForReadiness(std::unique_ptr<ConnectionState> state) {
  if (state->draining()) {
    Close(*state);
    return;
  }
  state->buffer.shrink_to_fit();
  state->waiting = true;
  tcp::socket& socket = state->socket;
  socket.async_wait(tcp::socket::wait_read, [state = std::move(state)](beast::error_code ec) mutable {
    state->waiting = false;
    if (ec) {
      Close(*state);
      return;
    }
    ServeReadable(std::move(state));
  });
}

}  // namespace

BlockingPool::~BlockingPool() {
  if (pool_) pool_->join();
}

asio::thread_pool::executor_type BlockingPool::executor() {
  std::call_once(started_, [this] { pool_ = std::make_unique<asio::thread_pool>(kBlockingThreads); });
  return pool_->get_executor();
}

void StartConnection(tcp::socket socket, const Listener& listener) {
  std::string peer = PeerText(socket);
  beast::error_code ignored;
  socket.non_blocking(true, ignored);  // reads take what is at hand; only ReadSome waits
  auto state = std::make_unique<ConnectionState>(std::move(socket), std::move(peer), listener);
  if (listener.tracker != nullptr) listener.tracker->Add(state->IoContext(), state.get());
  // The connection lives on its socket's I/O thread from its first wait on.
  auto executor = state->socket.get_executor();
  asio::post(executor, [state = std::move(state)]() mutable { WaitForRequest(std::move(state)); });
}

void ConnectionTracker::Add(asio::io_context& context, TrackedConnection* connection) {
  ++open_;
  std::lock_guard lock(mutex_);
  connections_[&context].insert(connection);
}

void ConnectionTracker::Remove(asio::io_context& context, TrackedConnection* connection) {
  {
    std::lock_guard lock(mutex_);
    connections_[&context].erase(connection);
  }
  --open_;
  DrainedIfEmpty();
}

void ConnectionTracker::BeginDrain() {
  draining_ = true;
  std::vector<asio::io_context*> contexts;
  {
    std::lock_guard lock(mutex_);
    for (auto& [context, connections] : connections_) contexts.push_back(context);
  }
  for (asio::io_context* context : contexts) {
    asio::post(*context, [this, context] { CloseIdleOf(*context); });
  }
  DrainedIfEmpty();
}

void ConnectionTracker::CloseIdleOf(asio::io_context& context) {
  // On `context`'s own thread, the only one that destroys its connections.
  std::lock_guard lock(mutex_);
  for (TrackedConnection* connection : connections_[&context]) connection->CloseIfIdle();
}

void ConnectionTracker::DrainedIfEmpty() {
  if (draining_ && open_ == 0 && !drained_.exchange(true)) on_drained_();
}

}  // namespace web
