// Serving a request that suspends: a coroutine that reads the request as it comes, waits
// within the time limits, refuses what it must, reads or leaves the body as the route
// allows, runs the routes of the pools on their threads and writes the reply as the socket
// takes it. It makes the same decisions as a request served at once (web/exchange.h), and
// suspends only where it waits.
#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/http/error.hpp>

#include "web/connection_internal.h"
#include "web/console.h"
#include "web/exchange.h"
#include "web/recovery.h"

namespace web::connection_internal {
namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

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

// Waits until the socket can be read (`what` = wait_read) or written (wait_write), or
// fails; false when `deadline` comes first.
asio::awaitable<bool> WaitReady(tcp::socket& socket, tcp::socket::wait_type what,
                                Clock::time_point deadline) {
  asio::steady_timer timer(socket.get_executor(), deadline);
  auto [order, wait_error, timer_error] =
      co_await asio::experimental::make_parallel_group(socket.async_wait(what, asio::deferred),
                                                       timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  co_return order[0] == 0;
}

asio::awaitable<bool> WaitReadable(tcp::socket& socket, Clock::time_point deadline) {
  return WaitReady(socket, tcp::socket::wait_read, deadline);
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
std::optional<ReadResult> FeedBuffered(ConnectionState& state, Exchange& exchange, Part part) {
  const Parser& parser = exchange.parser();
  for (;;) {
    if (part == Part::kHead ? parser.is_header_done() : parser.is_done()) return ReadResult{};
    if (state.buffer.size() == 0) return std::nullopt;
    beast::error_code ec;
    state.buffer.consume(exchange.Put(state.buffer.data(), ec));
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
asio::awaitable<ReadResult> Parse(ConnectionState& state, Exchange& exchange, Part part,
                                  Clock::time_point head_deadline) {
  for (;;) {
    if (std::optional<ReadResult> fed = FeedBuffered(state, exchange, part)) co_return *fed;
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
  beast::error_code ec = co_await WriteAll(state, {asio::buffer(text), asio::const_buffer()});
  if (!ec) co_await Linger(state);
}

// Ends a request whose head or body could not be read.
asio::awaitable<void> EndUnread(ConnectionState& state, const ReadResult& read) {
  if (read.end == ReadEnd::kRefused) co_await Refuse(state, read.status);
}

// Reads the body unless the head shows it is longer than the route can use; a chunked body
// is cut off where it grows beyond that. Gives the body's fate, or why reading failed.
asio::awaitable<std::pair<BodyFate, ReadResult>> ReadBody(ConnectionState& state,
                                                          Exchange& exchange) {
  if (exchange.parser().is_done()) co_return std::pair{BodyFate::kRead, ReadResult{}};
  if (BodyFate fate = exchange.FateFromHead(); fate != BodyFate::kRead) {
    co_return std::pair{fate, ReadResult{}};
  }
  if (exchange.ExpectsContinue()) {
    constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    beast::error_code ec =
        co_await WriteAll(state, {asio::buffer(kContinue), asio::const_buffer()});
    if (ec) co_return std::pair{BodyFate::kRead, ReadResult{ReadEnd::kGone}};
  }
  exchange.BeginBody();
  ReadResult read = co_await Parse(state, exchange, Part::kWhole, {});
  if (read.end == ReadEnd::kOverLimit) co_return std::pair{exchange.FateWhenLonger(), ReadResult{}};
  co_return std::pair{BodyFate::kRead, read};
}

// Runs the route's chain on `pool` and resumes on the connection's thread; false, at once,
// when the pool has no room for it.
asio::awaitable<bool> ServeOnPool(ConnectionState& state, WorkPool& pool, Context& ctx,
                                  const RouteMatch& match) {
  const Router& router = state.listener.router;
  auto executor = state.socket.get_executor();
  // Cancelled from the pool once the chain has run and left its room in the pool: the wait
  // ends on this thread, and a request that follows the reply finds that room.
  asio::steady_timer served(executor, asio::steady_timer::time_point::max());
  std::exception_ptr failure;
  bool queued = pool.TryPost(
      [&router, &ctx, &match, &failure] {
        try {
          router.Serve(ctx, match);
        } catch (...) {
          failure = std::current_exception();
        }
      },
      [&served, executor] { asio::post(executor, [&served] { served.cancel(); }); });
  if (!queued) co_return false;
  co_await served.async_wait(kNoThrow);
  if (failure) std::rethrow_exception(failure);
  co_return true;
}

// The reply to a request its pool has no room for, through the route's chain so that its
// console line is written as for any reply.
void ServeOverloaded(const Router& router, Context& ctx, const RouteMatch& match) {
  static const Handler kOverloaded = Overloaded;
  RouteMatch overloaded = match;
  overloaded.handler = &kOverloaded;
  BatchedOut batched;
  router.Serve(ctx, overloaded);
}

// Reads, routes and answers one request; gives whether the connection goes on.
asio::awaitable<bool> ServeRequest(ConnectionState& state) {
  state.BeginRequest();
  Exchange exchange(state);

  // A head that is already in the buffer needs no suspension of its own.
  std::optional<ReadResult> fed = FeedBuffered(state, exchange, Part::kHead);
  ReadResult read;
  if (fed) {
    read = *fed;
  } else {
    read = co_await Parse(state, exchange, Part::kHead, Clock::now() + state.listener.limits.head);
  }
  if (read.end != ReadEnd::kDone) {
    if (read.end == ReadEnd::kRefused) RequestCount(state.listener.metrics).Refused();
    co_await EndUnread(state, read);
    co_return false;
  }
  RequestCount count(state.listener.metrics);
  if (!exchange.Route()) {
    count.Refused();
    co_await Refuse(state, 400);
    co_return false;
  }

  std::pair<BodyFate, ReadResult> body_fate{BodyFate::kRead, ReadResult{}};
  if (!exchange.parser().is_done()) body_fate = co_await ReadBody(state, exchange);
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
  exchange.TakeBody(fate);

  Context ctx(exchange.request());
  if (WorkPool* pool = exchange.Pool()) {
    if (!co_await ServeOnPool(state, *pool, ctx, exchange.match()))
      ServeOverloaded(state.listener.router, ctx, exchange.match());
  } else {
    exchange.ServeOnIoThread(ctx);
  }
  WireReply reply = exchange.Respond(ctx, fate, count);
  if (QueueBehindConsole(state.socket.get_executor())) {
    // The request's console lines wait in the I/O thread's batch: one write, queued behind
    // the requests of this turn, carries them all, and this reply goes out after it.
    co_await asio::post(state.socket.get_executor(), asio::use_awaitable);
  }
  beast::error_code write_error = co_await WriteAll(state, reply.pieces());
  if (write_error == asio::error::timed_out) CloseStalled(state);
  if (!write_error && fate == BodyFate::kUnread) co_await Linger(state);
  co_return !write_error && reply.mode != ConnectionMode::kClose;
}

// Serves the request at the front through ServeRequest, then goes on with ServeBuffered.
asio::awaitable<void> ServeThenGoOn(Connection connection) {
  // Named before the first suspension: g++ 12 left the frame without its copy of
  // `connection` when the first statement awaited on `*connection` itself.
  ConnectionState& state = *connection;
  if (!co_await ServeRequest(state)) {
    Close(state);
    co_return;
  }
  ServeBuffered(std::move(connection));
}

// Sends what the socket did not take of `reply` at once, the send time limit applying, then
// goes on with the connection, or closes it.
asio::awaitable<void> SendRest(Connection connection, WireReply reply, std::size_t sent) {
  std::array<asio::const_buffer, 2> pieces = reply.pieces();
  if (sent < reply.head.size()) {
    pieces[0] += sent;
  } else {
    pieces[0] = asio::const_buffer();
    pieces[1] += sent - reply.head.size();
  }
  beast::error_code ec = co_await WriteAll(*connection, pieces);
  if (ec == asio::error::timed_out) {
    CloseStalled(*connection);
  } else if (ec || reply.mode == ConnectionMode::kClose) {
    Close(*connection);
  } else {
    ServeBuffered(std::move(connection));
  }
}

}  // namespace

asio::awaitable<beast::error_code> WriteAll(ConnectionState& state,
                                            std::array<asio::const_buffer, 2> pieces) {
  beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(pieces);
  while (beast::buffer_bytes(rest) > 0) {
    beast::error_code ec;
    std::size_t n = state.socket.write_some(rest, ec);  // the socket does not block
    if (!ec) {
      rest.consume(n);
      continue;
    }
    if (ec != asio::error::would_block && ec != asio::error::try_again) co_return ec;
    Clock::time_point deadline = Clock::now() + state.listener.limits.send_idle;
    if (!co_await WaitReady(state.socket, tcp::socket::wait_write, deadline)) {
      co_return beast::error_code(asio::error::timed_out);
    }
  }
  co_return beast::error_code();
}

void ServeSuspending(Connection connection) {
  auto executor = connection->socket.get_executor();
  asio::co_spawn(executor, ServeThenGoOn(std::move(connection)), ConnectionRecovery{});
}

void SendRestSuspending(Connection connection, WireReply reply, std::size_t sent) {
  auto executor = connection->socket.get_executor();
  asio::co_spawn(executor, SendRest(std::move(connection), std::move(reply), sent),
                 ConnectionRecovery{});
}

}  // namespace web::connection_internal
