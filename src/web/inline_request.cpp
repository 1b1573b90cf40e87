// The fast way of serving a request: one that is whole in the bytes at hand and runs on the
// I/O thread is parsed, routed and answered at once, without a coroutine, and its reply goes
// out with one write when the socket takes it. Anything else goes to the coroutine.
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include "web/connection_internal.h"
#include "web/console.h"

namespace web::connection_internal {

// The reply of a request served inline, kept until it is written.
struct InlineReply {
  std::string head;
  std::string body;
  ConnectionMode mode = ConnectionMode::kKeepAlive;
};

namespace {

// Serves the request at the front of `bytes` at once, without a coroutine, when it is whole
// there and its route runs on this thread: the usual request of a client that keeps its
// connection. Sets `used` to the bytes it took. Anything else (a request still arriving,
// one to refuse, a body to read or to leave unread, a request for a pool) gives
// nothing, and ServeRequest then parses the same bytes again and does what it needs.
std::optional<InlineReply> ServeInline(ConnectionState& state, std::string_view bytes_in,
                                       std::size_t& used) {
  HeadMemory head_memory;
  Parser parser(std::piecewise_construct, std::make_tuple(),
                std::make_tuple(head_memory.allocator()));
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
  parser.body_limit(boost::none);  // the route decides, once the head is in
  const char* bytes = bytes_in.data();
  const std::size_t size = bytes_in.size();
  beast::error_code ec;
  used = PutBytes(parser, asio::buffer(bytes, size), ec);
  if (ec || !parser.is_header_done()) return std::nullopt;
  std::optional<Routed> routed = Route(state, parser);
  if (!routed) return std::nullopt;
  Request& request = routed->request;
  const RouteMatch& match = routed->match;
  if (!parser.is_done()) {
    std::uint64_t limit = BodyReadLimit(match.body(request));
    if (auto length = parser.content_length(); length && *length > limit) return std::nullopt;
    if (ExpectsContinue(parser) || used == size) return std::nullopt;
    parser.body_limit(limit);
    parser.eager(true);
    used += PutBytes(parser, asio::buffer(bytes + used, size - used), ec);
    if (ec || !parser.is_done()) return std::nullopt;
  }
  if (PoolFor(state.listener, match, parser.get().body().size()) != nullptr) return std::nullopt;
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

// Sends what the socket did not take of `reply` at once, the send time limit applying, then
// goes on with the connection, or closes it.
asio::awaitable<void> SendRest(std::unique_ptr<ConnectionState> state, InlineReply reply,
                               std::size_t sent) {
  std::array<asio::const_buffer, 2> pieces{asio::buffer(reply.head), asio::buffer(reply.body)};
  if (sent < reply.head.size()) {
    pieces[0] += sent;
  } else {
    pieces[0] = asio::const_buffer();
    pieces[1] += sent - reply.head.size();
  }
  beast::error_code ec = co_await WriteAll(*state, pieces);
  if (ec == asio::error::timed_out) {
    CloseStalled(*state);
  } else if (ec || reply.mode == ConnectionMode::kClose) {
    Close(*state);
  } else {
    ServeBuffered(std::move(state));
  }
}

// Sends `reply` at once when the socket takes all of it, and gives the connection back to go
// on with; otherwise the rest goes out as the socket drains and the connection goes on from
// there, or it closes: then nothing is given back.
std::unique_ptr<ConnectionState> SendInline(std::unique_ptr<ConnectionState> state,
                                            InlineReply&& reply) {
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
  auto executor = state->socket.get_executor();
  asio::co_spawn(executor, SendRest(std::move(state), std::move(reply), sent), asio::detached);
  return nullptr;
}

// Sends `reply` after the console lines of its turn: at once when none wait, else in a
// handler queued behind their write. Gives the connection back when the reply went out
// whole and the connection stays open.
std::unique_ptr<ConnectionState> Deliver(std::unique_ptr<ConnectionState> state,
                                         InlineReply&& reply) {
  if (!BatchedOutPending()) return SendInline(std::move(state), std::move(reply));
  auto executor = state->socket.get_executor();
  QueueBatchedOutFlush(executor);
  asio::post(executor, [state = std::move(state), reply = std::move(reply)]() mutable {
    ServeBuffered(std::move(state), &reply);
  });
  return nullptr;
}

}  // namespace

// Sends `unsent` if given; then serves what the buffer holds, inline while it can, else
// through ServeThroughCoroutine, and waits for the next request.
void ServeBuffered(std::unique_ptr<ConnectionState> state, InlineReply* unsent) {
  try {
    if (unsent != nullptr && !(state = SendInline(std::move(state), std::move(*unsent)))) return;
    while (state->buffer.size() > 0) {
      std::size_t used = 0;
      std::string_view bytes(static_cast<const char*>(state->buffer.data().data()),
                             state->buffer.size());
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
// whole in one read never needs a buffer of its own: a buffer allocated and freed for each
// request would sit at the heap's top, which the allocator gives back to the system and
// takes again every few requests. Bytes the request leaves over move to the connection's
// buffer.
void ServeReadable(std::unique_ptr<ConnectionState> state) {
  try {
    if (state->buffer.size() > 0) {  // never so far: a readiness wait begins with none buffered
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
    std::optional<InlineReply> reply =
        ServeInline(*state, std::string_view(scratch.data(), n), used);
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

}  // namespace web::connection_internal
