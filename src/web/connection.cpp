#include "web/connection.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>

#include "web/connection_internal.h"
#include "web/console.h"
#include "web/draining_read.h"
#include "web/memory_trim.h"
#include "web/request_id.h"
#include "web/request_target.h"
#include "web/tls_connection.h"

namespace web {
namespace connection_internal {

void Close(ConnectionState& state) {
  beast::error_code ignored;
  state.socket.shutdown(tcp::socket::shutdown_send, ignored);
  state.socket.close(ignored);
}

void CloseStalled(ConnectionState& state) {
  beast::error_code ignored;
  state.socket.set_option(asio::socket_base::linger(true, 0), ignored);
  state.socket.close(ignored);
  // The reply goes with the connection; what it leaves free goes back to the system.
  TrimFreedMemorySoon(state.socket.get_executor());
}

ConnectionMode ModeAfter(const Parser& parser) {
  if (!parser.keep_alive()) return ConnectionMode::kClose;
  return parser.get().version() == 10 ? ConnectionMode::kKeepAliveHttp10
                                      : ConnectionMode::kKeepAlive;
}

namespace {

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

}  // namespace

std::optional<Routed> Route(const ConnectionState& state, const Parser& parser) {
  Request request = TakeHead(parser, state.peer);
  auto target = SplitTarget(request.target);
  if (!target) return std::nullopt;
  request.path = std::move(target->path);
  request.raw_query = std::move(target->raw_query);
  request.id = RequestIdFor(request.headers.Get(kRequestIdHeader));
  if (state.client_cn) request.client_cn = state.client_cn;
  RouteMatch match = state.listener.router.Match(request.method, request.path, request.raw_query);
  return Routed{std::move(request), std::move(match)};
}

std::uint64_t BodyReadLimit(const BodyAllowance& allowance) {
  if (allowance.handler_runs_when_longer) return std::max(allowance.max_bytes, kMaxUnusedBodyBytes);
  return allowance.max_bytes;
}

WorkPool* PoolFor(const Listener& listener, const RouteMatch& match, std::uint64_t body_bytes) {
  if (match.kind != RouteMatch::Kind::kRoute) return nullptr;
  switch (match.execution) {
    case Execution::kWaitPool: return &listener.pools.wait;
    case Execution::kCpuPool: return &listener.pools.cpu;
    case Execution::kIoThread:
      return body_bytes > kMaxInlineBodyBytes ? &listener.pools.cpu : nullptr;
  }
  return nullptr;
}

void QueueBatchedOutFlush(const asio::any_io_executor& executor) {
  if (ClaimBatchedOutFlush()) asio::post(executor, FlushBatchedOut);
}

bool ExpectsContinue(const Parser& parser) {
  return beast::iequals(parser.get()[http::field::expect], "100-continue");
}

std::size_t PutBytes(Parser& parser, asio::const_buffer bytes, beast::error_code& ec) {
  const char* data = static_cast<const char*>(bytes.data());
  if (!parser.is_header_done()) {
    const std::string_view held(data, bytes.size());
    if (held.substr(0, kMaxHeaderBytes).find("\r\n\r\n") != std::string_view::npos)
      return parser.put(bytes, ec);
    if (held.size() >= kMaxHeaderBytes) {
      ec = http::error::header_limit;
      return 0;
    }
    // Not whole yet: a parser of its own reads what has come, so that a malformed head is
    // refused before it ends, and the request's parser takes nothing of it.
    http::request_parser<http::empty_body> probe;
    probe.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
    probe.put(bytes, ec);
    if (!ec) ec = http::error::need_more;
    return 0;
  }
  if (!parser.chunked()) return parser.put(bytes, ec);
  std::size_t used = 0;
  for (;;) {
    const std::size_t window = std::min(bytes.size() - used, kMaxChunkLineBytes);
    const std::size_t taken = parser.put(asio::buffer(data + used, window), ec);
    used += taken;
    // Asking for more after taking some: the next piece starts where it stopped.
    if (ec == http::error::need_more && taken > 0 && used < bytes.size()) ec = {};
    if (ec || parser.is_done() || used == bytes.size()) return used;
    if (taken == 0) {  // no progress without an error: let the caller read more
      ec = http::error::need_more;
      return used;
    }
  }
}

ConnectionMode FinishReply(ConnectionState& state, const Parser& parser, const Routed& routed,
                           const Context& ctx, BodyFate fate, RequestCount& count,
                           std::string& head) {
  const RouteMatch& match = routed.match;
  if (routed.request.body.size() >= kTrimAfterBodyBytes)
    TrimFreedMemorySoon(state.socket.get_executor());
  count.Answered(match.kind == RouteMatch::Kind::kRoute ? match.pattern : kUnmatchedRoute,
                 ctx.outcome());
  count.Noted(ctx);
  if (routed.request.client_cn && state.listener.metrics != nullptr) {
    state.listener.metrics->CountClientRequest(*routed.request.client_cn);
  }
  // A body left unread ends the connection; so does a drain, after the reply under way.
  ConnectionMode mode =
      fate == BodyFate::kUnread || state.draining() ? ConnectionMode::kClose : ModeAfter(parser);
  head.clear();
  // The id is added here rather than in a layer: redirects and the recovery layer's 500
  // carry it too.
  AppendReplyHead(head, ctx.reply(), routed.request.id, mode);
  return mode;
}

namespace {

// Waits for the next request without a buffer; the request is read once it is there.
void WaitForReadiness(std::unique_ptr<ConnectionState> state) {
  if (state->draining()) {
    Close(*state);
    return;
  }
  state->buffer.shrink_to_fit();
  state->SetWaiting(true);
  tcp::socket& socket = state->socket;
  socket.async_wait(tcp::socket::wait_read,
                    [state = std::move(state)](beast::error_code ec) mutable {
                      state->SetWaiting(false);
                      if (ec || state->ClosedForRoom()) {
                        Close(*state);
                        return;
                      }
                      ServeReadable(std::move(state));
                    });
}

}  // namespace

// Waits for the next request with a read posted into a small buffer: when the request comes,
// the reactor reads it, and after a read that emptied the socket waiting costs no system
// call (web/warm_waits.h, web/draining_read.h). Only a client that has come back already is
// expected back soon: the others wait without a buffer.
void WaitForRequest(std::unique_ptr<ConnectionState> state) {
  // In the drain only a connection's first request, already at hand, is still served: the
  // client connected before the listener closed.
  beast::error_code available_error;
  if (state->draining() && (state->requests > 0 || state->socket.available(available_error) == 0)) {
    Close(*state);
    return;
  }
  state->BeginIdle();  // a cooled warm wait goes on in WaitForReadiness, idle since here
  if (state->requests < kRequestsBeforeWarm || !state->warm_waits.Allowed()) {
    WaitForReadiness(std::move(state));
    return;
  }
  if (state->buffer.capacity() > kWarmReadBytes) state->buffer.shrink_to_fit();
  auto space = state->buffer.prepare(kWarmReadBytes);
  state->SetWaiting(true);
  state->cooled = false;
  state->warm_waits.Add(*state);
  tcp::socket& socket = state->socket;
  socket.async_read_some(DrainingReadBuffer(space),
                         [state = std::move(state)](beast::error_code ec, std::size_t n) mutable {
                           state->SetWaiting(false);
                           state->EndWarmWait();
                           if (state->ClosedForRoom()) {
                             Close(*state);
                           } else if (!ec) {
                             state->buffer.commit(n);
                             ServeBuffered(std::move(state));
                           } else if (ec == asio::error::operation_aborted && state->cooled) {
                             WaitForReadiness(std::move(state));
                           } else {
                             Close(*state);  // end of stream included
                           }
                         });
}

}  // namespace connection_internal

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using connection_internal::ConnectionState;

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

}  // namespace

void StartConnection(tcp::socket socket, const Listener& listener) {
  std::string peer = PeerText(socket);
  if (listener.tls != nullptr) {
    StartTlsConnection(std::move(socket), std::move(peer), listener);
    return;
  }
  ServeConnection(std::move(socket), std::move(peer), std::nullopt, listener);
}

void ServeConnection(tcp::socket socket, std::string peer, std::optional<std::string> client_cn,
                     const Listener& listener) {
  beast::error_code ignored;
  socket.non_blocking(true, ignored);  // reads take what is at hand; only ReadSome waits
  auto state = std::make_unique<ConnectionState>(std::move(socket), std::move(peer), listener);
  state->client_cn = std::move(client_cn);
  if (listener.tracker != nullptr) listener.tracker->Add(state->IoContext(), state.get());
  // The connection lives on its socket's I/O thread from its first wait on.
  auto executor = state->socket.get_executor();
  asio::post(executor, [state = std::move(state)]() mutable {
    connection_internal::WaitForRequest(std::move(state));
  });
}

void ConnectionTracker::Add(asio::io_context& context, TrackedConnection* connection) {
  ++open_;
  std::lock_guard lock(mutex_);
  connections_[&context].insert(connection);
}

void ConnectionTracker::Remove(asio::io_context& context, TrackedConnection* connection,
                               bool closed_for_room) {
  {
    std::lock_guard lock(mutex_);
    connections_[&context].erase(connection);
  }
  if (closed_for_room) --closing_;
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

bool ConnectionTracker::MakeRoom() {
  struct Idle {
    std::uint64_t since;
    asio::io_context* context;
  };
  std::vector<Idle> idle;
  {
    std::lock_guard lock(mutex_);
    for (auto& [context, connections] : connections_) {
      for (TrackedConnection* connection : connections) {
        if (auto since = connection->IdleSince()) idle.push_back({*since, context});
      }
    }
  }
  if (idle.empty()) return false;
  std::size_t batch = std::min<std::size_t>(
      idle.size(), std::max<std::uint64_t>(kMinConnectionsClosedForRoom,
                                           static_cast<std::uint64_t>(open_.load()) / 64));
  std::nth_element(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(batch - 1), idle.end(),
                   [](const Idle& a, const Idle& b) { return a.since < b.since; });
  std::map<asio::io_context*, std::size_t> per_context;
  for (std::size_t i = 0; i < batch; ++i) ++per_context[idle[i].context];
  closing_ += static_cast<long>(batch);
  for (auto [context, count] : per_context) {
    asio::post(*context, [this, context, count] { CloseLongestIdleOf(*context, count); });
  }
  return true;
}

void ConnectionTracker::CloseLongestIdleOf(asio::io_context& context, std::size_t count) {
  // On `context`'s own thread: its connections neither end nor change their wait meanwhile.
  std::vector<std::pair<std::uint64_t, TrackedConnection*>> idle;
  {
    std::lock_guard lock(mutex_);
    for (TrackedConnection* connection : connections_[&context]) {
      if (auto since = connection->IdleSince()) idle.emplace_back(*since, connection);
    }
  }
  std::sort(idle.begin(), idle.end());
  // Their ends come later, when their cancelled waits run; what cannot be closed is no
  // longer counted as closing.
  std::size_t closed = 0;
  for (std::size_t i = 0; i < idle.size() && closed < count; ++i)
    closed += idle[i].second->CloseForRoom();
  closing_ -= static_cast<long>(count - closed);
}

void ConnectionTracker::RemoveRelay() {
  --relays_;
  DrainedIfEmpty();
}

void ConnectionTracker::DrainedIfEmpty() {
  if (draining_ && open_ == 0 && relays_ == 0 && !drained_.exchange(true)) on_drained_();
}

}  // namespace web
