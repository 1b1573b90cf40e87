#include "web/connection.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "web/console.h"
#include "web/limits.h"
#include "web/metrics.h"
#include "web/reply_head.h"
#include "web/request_id.h"
#include "web/request_target.h"

namespace web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// A Beast body that streams into RequestBody, which keeps kBodyMemoryBytes in memory and
// spills the rest to an anonymous file: a large upload is never held whole in memory.
struct SpoolBody {
  using value_type = RequestBody;

  class reader {
   public:
    template <bool is_request, class Fields>
    reader(http::header<is_request, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }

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

using Parser = http::request_parser<SpoolBody>;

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

// The reply to a request that cannot be read, or none when the peer just went away.
std::optional<int> RefusalStatus(const beast::error_code& ec) {
  if (ec.category() != beast::error_code(http::error::end_of_stream).category()) return std::nullopt;
  if (ec == http::error::end_of_stream || ec == http::error::partial_message) return std::nullopt;
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::body_limit) return 413;
  return 400;
}

asio::awaitable<void> Refuse(tcp::socket& socket, int status) {
  std::string text = ErrorReplyText(status);
  co_await asio::async_write(socket, asio::buffer(text), kNoThrow);
}

Request TakeRequest(Parser& parser, const std::string& peer) {
  auto& message = parser.get();
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  request.version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& field : message) {
    request.headers.Add(std::string(field.name_string()), std::string(field.value()));
  }
  request.body = std::move(message.body());
  request.peer = peer;
  return request;
}

ConnectionMode ModeAfter(const Parser& parser) {
  if (!parser.keep_alive()) return ConnectionMode::kClose;
  return parser.get().version() == 10 ? ConnectionMode::kKeepAliveHttp10
                                      : ConnectionMode::kKeepAlive;
}

// What a connection keeps between requests. While idle it is all there is of it: no
// coroutine frame and no read buffer, so thousands of idle clients stay cheap.
struct ConnectionState final : TrackedConnection {
  ConnectionState(tcp::socket socket_in, std::string peer_in, const Listener& listener_in)
      : socket(std::move(socket_in)), peer(std::move(peer_in)), listener(listener_in) {
    if (listener.metrics != nullptr) listener.metrics->ConnectionOpened();
  }
  ~ConnectionState() override {
    if (listener.tracker != nullptr) listener.tracker->Remove(IoContext(), this);
    if (listener.metrics != nullptr) listener.metrics->ConnectionClosed();
  }

  asio::io_context& IoContext() {
    return static_cast<asio::io_context&>(asio::query(socket.get_executor(), asio::execution::context));
  }

  void CloseIfIdle() override {
    beast::error_code ignored;
    if (waiting) socket.cancel(ignored);  // the wait ends with an error and closes
  }

  bool draining() const { return listener.tracker != nullptr && listener.tracker->draining(); }

  tcp::socket socket;
  std::string peer;
  beast::flat_buffer buffer;  // bytes read past the current request (pipelining)
  const Listener& listener;
  bool waiting = false;  // between requests, in WaitForRequest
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

// The request's console lines wait in the I/O thread's batch: one write, queued behind the
// requests of this turn, carries them all, and this reply goes out after it.
asio::awaitable<void> WriteBatchedOutFirst() {
  if (!BatchedOutPending()) co_return;
  auto executor = co_await asio::this_coro::executor;
  if (ClaimBatchedOutFlush()) asio::post(executor, FlushBatchedOut);
  co_await asio::post(executor, asio::use_awaitable);
}

// Reads, routes and answers one request; gives whether the connection stays open.
asio::awaitable<bool> ServeRequest(ConnectionState& state, std::string& head) {
  tcp::socket& socket = state.socket;
  beast::flat_buffer& buffer = state.buffer;
  const Router& router = state.listener.router;
  Parser parser;
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
  parser.body_limit(kMaxBodyBytes);

  auto [header_error, header_bytes] = co_await http::async_read_header(socket, buffer, parser, kNoThrow);
  if (header_error) {
    if (auto status = RefusalStatus(header_error)) {
      RequestCount(state.listener.metrics).Refused();
      co_await Refuse(socket, *status);
    }
    co_return false;
  }
  RequestCount count(state.listener.metrics);
  if (!parser.is_done()) {
    if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [ec, n] = co_await asio::async_write(socket, asio::buffer(kContinue), kNoThrow);
      if (ec) co_return false;
    }
    auto [body_error, body_bytes] = co_await http::async_read(socket, buffer, parser, kNoThrow);
    if (body_error) {
      if (auto status = RefusalStatus(body_error)) {
        count.Refused();
        co_await Refuse(socket, *status);
      }
      co_return false;
    }
  }

  Request request = TakeRequest(parser, state.peer);
  auto target = SplitTarget(request.target);
  if (!target) {
    count.Refused();
    co_await Refuse(socket, 400);
    co_return false;
  }
  request.path = std::move(target->path);
  request.raw_query = std::move(target->raw_query);
  request.id = RequestIdFor(request.headers.Get(kRequestIdHeader));

  Context ctx(request);
  RouteMatch match = router.Match(request.method, request.path, request.raw_query);
  if (match.kind == RouteMatch::Kind::kRoute && match.execution == Execution::kBlocking) {
    co_await asio::co_spawn(
        state.listener.pool.executor(),
        [&]() -> asio::awaitable<void> {
          router.Serve(ctx, match);
          co_return;
        },
        asio::use_awaitable);
  } else {
    BatchedOut batched;
    router.Serve(ctx, match);
  }
  // Here rather than in a layer: redirects and the recovery layer's 500 carry it too.
  ctx.reply().headers.push_back({std::string(kRequestIdHeader), request.id});
  count.Answered(match.kind == RouteMatch::Kind::kRoute ? match.pattern : kUnmatchedRoute, ctx.outcome());
  count.Noted(ctx);

  // Once a drain has begun, a connection closes after the reply it is working on.
  ConnectionMode mode = state.draining() ? ConnectionMode::kClose : ModeAfter(parser);
  head.clear();
  AppendReplyHead(head, ctx.reply(), mode);
  std::string_view body = request.method == "HEAD" ? std::string_view() : ctx.reply().body;
  std::array<asio::const_buffer, 2> pieces{asio::buffer(head), asio::buffer(body)};
  co_await WriteBatchedOutFirst();
  auto [write_error, written] = co_await asio::async_write(socket, pieces, kNoThrow);
  co_return !write_error && mode != ConnectionMode::kClose;
}

void WaitForRequest(std::unique_ptr<ConnectionState> state);

// Serves requests while bytes are at hand, then goes back to waiting.
asio::awaitable<void> ServeWhileReady(std::unique_ptr<ConnectionState> state) {
  std::string head;
  do {
    if (!co_await ServeRequest(*state, head)) {
      Close(*state);
      co_return;
    }
  } while (state->buffer.size() > 0);
  WaitForRequest(std::move(state));
}

void WaitForRequest(std::unique_ptr<ConnectionState> state) {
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
    auto executor = state->socket.get_executor();
    asio::co_spawn(executor, ServeWhileReady(std::move(state)), asio::detached);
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
