// One HTTP/1.1 connection of the server. Internal to src/web: only server.cpp and the
// connection's own files include this header, which keeps Asio out of everything else.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "web/limits.h"
#include "web/router.h"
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
};

// The open connections of the routes' listener, for the drain: it counts them, closes the
// idle ones when the drain begins, and says when the last one has gone. Connections
// register from any thread but are removed and closed only on their own I/O thread.
class ConnectionTracker {
 public:
  // `on_drained` runs once, on some I/O thread, when no connection is left after
  // BeginDrain.
  explicit ConnectionTracker(std::function<void()> on_drained) : on_drained_(std::move(on_drained)) {}

  void Add(boost::asio::io_context& context, TrackedConnection* connection);
  void Remove(boost::asio::io_context& context, TrackedConnection* connection);

  // Turns draining() on and has every idle connection closed, each on its own thread.
  void BeginDrain();
  bool draining() const { return draining_.load(); }

 private:
  void CloseIdleOf(boost::asio::io_context& context);
  void DrainedIfEmpty();

  std::function<void()> on_drained_;
  std::atomic<bool> draining_{false};
  std::atomic<bool> drained_{false};
  std::atomic<long> open_{0};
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
};

// Serves requests on `socket`, on the socket's own I/O context, one after another until the
// client closes, a request is malformed or runs out of time, a write fails, or a drain
// closes it. Every reply carries the request's X-Request-Id. `listener` must outlive the
// connection.
void StartConnection(boost::asio::ip::tcp::socket socket, const Listener& listener);

}  // namespace web
