// One HTTP/1.1 connection of the server. Internal to src/web: only server.cpp and the
// connection's own files include this header, which keeps Asio out of everything else.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "web/limits.h"
#include "web/router.h"
#include "web/tls.h"
#include "web/work_pool.h"

namespace web {

class Metrics;

// A connection as a drain sees it.
class TrackedConnection {
 public:
  virtual ~TrackedConnection() = default;
  // Closes the connection if it waits for a request; one in the middle of a request goes
  // on and closes after its reply. Called on the connection's own I/O thread.
  virtual void CloseIfIdle() = 0;
  // When the connection began waiting for its next request (a monotonic clock in
  // nanoseconds), or nothing when it is in the middle of one. Read from any thread; a value
  // read from another may already be out of date.
  virtual std::optional<std::uint64_t> IdleSince() const = 0;
  // CloseIfIdle for a connection closed to make room, its end counted as such, unless its
  // next request has arrived meanwhile; gives whether it closes. Called on the
  // connection's own I/O thread, only while IdleSince() gives a value.
  virtual bool CloseForRoom() = 0;
};

// The open connections of the routes' listener, for the drain and for the connection limit:
// it counts them, closes the idle ones when the drain begins, says when the last one has
// gone, and closes the longest-idle ones to make room for new clients. Connections register
// from any thread but are removed and closed only on their own I/O thread.
class ConnectionTracker {
 public:
  // `on_drained` runs once, on some I/O thread, when no connection is left after
  // BeginDrain.
  explicit ConnectionTracker(std::function<void()> on_drained)
      : on_drained_(std::move(on_drained)) {}

  void Add(boost::asio::io_context& context, TrackedConnection* connection);
  // `closed_for_room`: the connection ends after CloseForRoom.
  void Remove(boost::asio::io_context& context, TrackedConnection* connection,
              bool closed_for_room);
  // A TLS connection's relay, which outlives the HTTP connection it carries by the write of
  // the last reply: the drain ends only once every relay has ended too. From any thread.
  void AddRelay() { ++relays_; }
  void RemoveRelay();

  // The most connections kept open (web/limits.h, MaxConnectionsFor); none until set. Set
  // before serving.
  void SetMaxOpen(std::uint64_t max_open) { max_open_ = max_open; }
  std::uint64_t max_open() const { return max_open_; }
  // Whether the open connections, less those already closing to make room, reach the limit.
  bool Full() const { return open_.load() - closing_.load() >= static_cast<long>(max_open_); }
  // Has a batch of the longest-idle connections (kMinConnectionsClosedForRoom, or a 64th of
  // those open) closed, each on its own I/O thread; false when no connection waits idle.
  // From any thread.
  bool MakeRoom();

  // Turns draining() on and has every idle connection closed, each on its own thread.
  void BeginDrain();
  bool draining() const { return draining_.load(); }

 private:
  void CloseIdleOf(boost::asio::io_context& context);
  // On `context`'s thread: closes up to `count` of its longest-idle connections.
  void CloseLongestIdleOf(boost::asio::io_context& context, std::size_t count);
  void DrainedIfEmpty();

  std::function<void()> on_drained_;
  std::atomic<bool> draining_{false};
  std::atomic<bool> drained_{false};
  std::atomic<long> open_{0};
  std::atomic<long> relays_{0};
  std::atomic<long> closing_{0};  // asked to close to make room, not yet gone
  std::uint64_t max_open_ = static_cast<std::uint64_t>(LONG_MAX);
  std::mutex mutex_;  // guards connections_
  std::map<boost::asio::io_context*, std::set<TrackedConnection*>> connections_;
};

// What the connections of one listener share.
struct Listener {
  const Router& router;
  WorkPools& pools;
  Metrics* metrics = nullptr;            // null: requests and connections are not counted
  ConnectionTracker* tracker = nullptr;  // null: a drain neither waits for nor closes them
  TimeLimits limits = {};                // while a request is under way
  TlsSlot* tls = nullptr;                // null: plain HTTP
};

// Serves requests on `socket`, on the socket's own I/O context, one after another until the
// client closes, a request is malformed or runs out of time, a write fails, or a drain
// closes it. Every reply carries the request's X-Request-Id. `listener` must outlive the
// connection.
// On a TLS listener the handshake comes first (web/tls_connection.h).
void StartConnection(boost::asio::ip::tcp::socket socket, const Listener& listener);

// Serves requests as StartConnection does, on `socket` as it is: for a TLS connection,
// the plaintext side of it (web/tls_connection.h), `peer` the TLS client's address and
// `client_cn` the common name of its certificate (Request::client_cn).
void ServeConnection(boost::asio::ip::tcp::socket socket, std::string peer,
                     std::optional<std::string> client_cn, const Listener& listener);

}  // namespace web
