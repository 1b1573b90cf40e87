#include "web/connection.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "web/connection_internal.h"
#include "web/draining_read.h"
#include "web/memory_trim.h"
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

namespace {

// Waits for the next request without a buffer; the request is read once it is there.
void WaitForReadiness(Connection connection) {
  if (connection->draining()) {
    Close(*connection);
    return;
  }
  connection->buffer.shrink_to_fit();
  connection->SetWaiting(true);
  tcp::socket& socket = connection->socket;
  socket.async_wait(tcp::socket::wait_read,
                    [connection = std::move(connection)](beast::error_code ec) mutable {
                      connection->SetWaiting(false);
                      if (ec || connection->ClosedForRoom()) {
                        Close(*connection);
                        return;
                      }
                      ServeReadable(std::move(connection));
                    });
}

}  // namespace

// Waits for the next request with a read posted into a small buffer: when the request comes,
// the reactor reads it, and after a read that emptied the socket waiting costs no system
// call (web/warm_waits.h, web/draining_read.h). Only a client that has come back already is
// expected back soon: the others wait without a buffer.
void WaitForRequest(Connection connection) {
  // In the drain only a connection's first request, already at hand, is still served: the
  // client connected before the listener closed.
  beast::error_code available_error;
  if (connection->draining() &&
      (connection->requests > 0 || connection->socket.available(available_error) == 0)) {
    Close(*connection);
    return;
  }
  connection->BeginIdle();  // a cooled warm wait goes on in WaitForReadiness, idle since here
  if (connection->requests < kRequestsBeforeWarm || !connection->warm_waits.Allowed()) {
    WaitForReadiness(std::move(connection));
    return;
  }
  if (connection->buffer.capacity() > kWarmReadBytes) connection->buffer.shrink_to_fit();
  auto space = connection->buffer.prepare(kWarmReadBytes);
  connection->SetWaiting(true);
  connection->BeginWarmWait();
  connection->warm_waits.Add(*connection);
  tcp::socket& socket = connection->socket;
  socket.async_read_some(
      DrainingReadBuffer(space),
      [connection = std::move(connection)](beast::error_code ec, std::size_t n) mutable {
        connection->SetWaiting(false);
        connection->EndWarmWait();
        if (connection->ClosedForRoom()) {
          Close(*connection);
        } else if (!ec) {
          connection->buffer.commit(n);
          ServeBuffered(std::move(connection));
        } else if (ec == asio::error::operation_aborted && connection->Cooled()) {
          WaitForReadiness(std::move(connection));
        } else {
          Close(*connection);  // end of stream included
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
