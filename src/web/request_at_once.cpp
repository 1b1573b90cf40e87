// Serving a request at once: one that is whole in the bytes at hand and runs on the I/O
// thread is prepared, run and answered in one go, without a coroutine, and its reply goes out
// with one write when the socket takes it. A request that must wait for anything (more
// bytes, a pool, a socket that takes the reply slowly) suspends (suspending_request.cpp).
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/post.hpp>

#include "web/connection_internal.h"
#include "web/exchange.h"
#include "web/recovery.h"

namespace web::connection_internal {
namespace {

// Serves the request at the front of `bytes` at once when it is whole there and its route
// runs on this thread: the usual request of a client that keeps its connection. Sets `used`
// to the bytes it took. Anything else (a request still arriving, one to refuse, a body to
// read or to leave unread, a request for a pool) gives nothing, and the suspending way then
// parses the same bytes again and does what it needs.
std::optional<WireReply> ServeAtOnce(ConnectionState& state, std::string_view bytes_in,
                                     std::size_t& used) {
  Exchange exchange(state);
  const char* bytes = bytes_in.data();
  const std::size_t size = bytes_in.size();
  beast::error_code ec;
  used = exchange.Put(asio::buffer(bytes, size), ec);
  if (ec || !exchange.parser().is_header_done()) return std::nullopt;
  if (!exchange.Route()) return std::nullopt;
  if (!exchange.parser().is_done()) {
    if (exchange.FateFromHead() != BodyFate::kRead) return std::nullopt;
    if (exchange.ExpectsContinue() || used == size) return std::nullopt;
    exchange.BeginBody();
    used += exchange.Put(asio::buffer(bytes + used, size - used), ec);
    if (ec || !exchange.parser().is_done()) return std::nullopt;
  }
  exchange.TakeBody(BodyFate::kRead);
  if (exchange.Pool() != nullptr) return std::nullopt;
  state.BeginRequest();

  RequestCount count(state.listener.metrics);
  Context ctx(exchange.request());
  exchange.ServeOnIoThread(ctx);
  return exchange.Respond(ctx, BodyFate::kRead, count);
}

// How a write of a reply at once ended.
enum class WriteAtOnceEnd {
  kWhole,   // the socket took all of it
  kPart,    // the socket took `sent` bytes of it, maybe none: the rest waits for it
  kFailed,  // the socket failed
};

WriteAtOnceEnd WriteAtOnce(ConnectionState& state, const WireReply& reply, std::size_t& sent) {
  beast::error_code ec;
  sent = state.socket.write_some(reply.pieces(), ec);  // the socket does not block
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    sent = 0;
    return WriteAtOnceEnd::kPart;
  }
  if (ec) return WriteAtOnceEnd::kFailed;
  return sent == reply.head.size() + reply.body.size() ? WriteAtOnceEnd::kWhole
                                                       : WriteAtOnceEnd::kPart;
}

// The reply waits for its console lines to be written: it goes out, and the connection on,
// in a handler queued behind their write.
void SendBehindConsole(Connection connection, WireReply reply) {
  auto executor = connection->socket.get_executor();
  asio::post(executor, [connection = std::move(connection), reply = std::move(reply)]() mutable {
    ServeBuffered(std::move(connection), std::move(reply));
  });
}

// ServeBuffered, its exceptions left to the caller's guard; `reply` is the one to send first,
// then each served at once in turn.
void ServeBufferedUnguarded(Connection connection, std::optional<WireReply>& reply) {
  for (;;) {
    if (reply) {
      std::size_t sent = 0;
      switch (WriteAtOnce(*connection, *reply, sent)) {
        case WriteAtOnceEnd::kFailed: Close(*connection); return;
        case WriteAtOnceEnd::kPart:
          SendRestSuspending(std::move(connection), std::move(*reply), sent);
          return;
        case WriteAtOnceEnd::kWhole:
          if (reply->mode == ConnectionMode::kClose) {
            Close(*connection);
            return;
          }
          break;
      }
    }
    if (connection->buffer.size() == 0) {
      WaitForRequest(std::move(connection));
      return;
    }
    std::size_t used = 0;
    std::string_view bytes(static_cast<const char*>(connection->buffer.data().data()),
                           connection->buffer.size());
    reply = ServeAtOnce(*connection, bytes, used);
    if (!reply) {
      ServeSuspending(std::move(connection));
      return;
    }
    connection->buffer.consume(used);
    if (QueueBehindConsole(connection->socket.get_executor())) {
      SendBehindConsole(std::move(connection), std::move(*reply));
      return;
    }
  }
}

// The request is read into a buffer of the I/O thread's, so that a connection whose request
// is whole in one read never needs a buffer of its own: a buffer allocated and freed for each
// request would sit at the heap's top, which the allocator gives back to the system and
// takes again every few requests. Bytes the request leaves over move to the connection's
// buffer.
void ServeReadableUnguarded(Connection connection) {
  if (connection->buffer.size() > 0) {  // never so far: a readiness wait begins with none buffered
    ServeSuspending(std::move(connection));
    return;
  }
  thread_local std::array<char, kWarmReadBytes> scratch;
  beast::error_code ec;
  std::size_t n = connection->socket.read_some(asio::buffer(scratch), ec);
  if (ec || n == 0) {
    ServeSuspending(std::move(connection));  // it waits, or closes, as it should
    return;
  }
  std::size_t used = 0;
  std::optional<WireReply> reply =
      ServeAtOnce(*connection, std::string_view(scratch.data(), n), used);
  if (!reply) used = 0;
  if (used < n) {
    auto space = connection->buffer.prepare(n - used);
    std::memcpy(space.data(), scratch.data() + used, n - used);
    connection->buffer.commit(n - used);
  }
  if (!reply) {
    ServeSuspending(std::move(connection));
    return;
  }
  if (QueueBehindConsole(connection->socket.get_executor())) {
    SendBehindConsole(std::move(connection), std::move(*reply));
    return;
  }
  ServeBufferedUnguarded(std::move(connection), reply);
}

}  // namespace

void ServeBuffered(Connection connection, std::optional<WireReply> unsent) {
  RecoverConnection([&] { ServeBufferedUnguarded(std::move(connection), unsent); });
}

void ServeBuffered(Connection connection) { ServeBuffered(std::move(connection), std::nullopt); }

void ServeReadable(Connection connection) {
  RecoverConnection([&] { ServeReadableUnguarded(std::move(connection)); });
}

}  // namespace web::connection_internal
