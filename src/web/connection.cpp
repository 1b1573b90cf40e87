#include "web/connection.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "web/limits.h"
#include "web/reply_head.h"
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
struct ConnectionState {
  tcp::socket socket;
  std::string peer;
  beast::flat_buffer buffer;  // bytes read past the current request (pipelining)
  const Router& router;
  BlockingPool& pool;
};

void Close(ConnectionState& state) {
  beast::error_code ignored;
  state.socket.shutdown(tcp::socket::shutdown_send, ignored);
  state.socket.close(ignored);
}

// Reads, routes and answers one request; gives whether the connection stays open.
asio::awaitable<bool> ServeRequest(ConnectionState& state, std::string& head) {
  tcp::socket& socket = state.socket;
  beast::flat_buffer& buffer = state.buffer;
  const Router& router = state.router;
  Parser parser;
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
  parser.body_limit(kMaxBodyBytes);

  auto [header_error, header_bytes] = co_await http::async_read_header(socket, buffer, parser, kNoThrow);
  if (header_error) {
    if (auto status = RefusalStatus(header_error)) co_await Refuse(socket, *status);
    co_return false;
  }
  if (!parser.is_done()) {
    if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      auto [ec, n] = co_await asio::async_write(socket, asio::buffer(kContinue), kNoThrow);
      if (ec) co_return false;
    }
    auto [body_error, body_bytes] = co_await http::async_read(socket, buffer, parser, kNoThrow);
    if (body_error) {
      if (auto status = RefusalStatus(body_error)) co_await Refuse(socket, *status);
      co_return false;
    }
  }

  Request request = TakeRequest(parser, state.peer);
  auto target = SplitTarget(request.target);
  if (!target) {
    co_await Refuse(socket, 400);
    co_return false;
  }
  request.path = std::move(target->path);
  request.raw_query = std::move(target->raw_query);

  Context ctx(request);
  RouteMatch match = router.Match(request.method, request.path, request.raw_query);
  if (match.kind == RouteMatch::Kind::kRoute && match.execution == Execution::kBlocking) {
    co_await asio::co_spawn(
        state.pool.executor(),
        [&]() -> asio::awaitable<void> {
          router.Serve(ctx, match);
          co_return;
        },
        asio::use_awaitable);
  } else {
    router.Serve(ctx, match);
  }

  ConnectionMode mode = ModeAfter(parser);
  head.clear();
  AppendReplyHead(head, ctx.reply(), mode);
  std::string_view body = request.method == "HEAD" ? std::string_view() : ctx.reply().body;
  std::array<asio::const_buffer, 2> pieces{asio::buffer(head), asio::buffer(body)};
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
  state->buffer.shrink_to_fit();
  tcp::socket& socket = state->socket;
  socket.async_wait(tcp::socket::wait_read, [state = std::move(state)](beast::error_code ec) mutable {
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

void StartConnection(tcp::socket socket, const Router& router, BlockingPool& pool) {
  std::string peer = PeerText(socket);
  WaitForRequest(std::unique_ptr<ConnectionState>(
      new ConnectionState{std::move(socket), std::move(peer), beast::flat_buffer(), router, pool}));
}

}  // namespace web
