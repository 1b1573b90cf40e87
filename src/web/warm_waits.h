// Connections that wait for their next request with a read already posted into a small
// buffer of their own. Such a read costs no system call while there is nothing to read: the
// socket's epoll registration stays as it is, where a readiness wait re-arms it for every
// request, and the read is not tried before the socket turns readable when the last one
// emptied it (web/draining_read.h). But it holds the buffer, so a wait still pending after a
// whole sweep interval is cooled: it gives the buffer back and waits for readiness instead,
// and the pages freed are returned to the system, so thousands of quiet clients stay cheap.
// Internal to src/web, like connection.h.
#pragma once

#include <atomic>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/list.hpp>

#include "web/limits.h"

namespace web {

// One connection's posted read, as the sweep sees it.
class WarmWait : public boost::intrusive::list_base_hook<
                     boost::intrusive::link_mode<boost::intrusive::auto_unlink>> {
 public:
  virtual ~WarmWait() = default;

  // Unless bytes are already waiting on the socket (a request queued behind the thread's
  // other work, which the read will take soon), ends the posted read, which then completes
  // with operation_aborted, so that the connection waits without a buffer; gives whether it
  // did. Called on the connection's own I/O thread.
  virtual bool CoolIfQuiet() = 0;

  // Leaves the sweep's list: the read completed, or the connection closes.
  void EndWarmWait() { unlink(); }

 private:
  friend class WarmWaits;
  unsigned begun_at_sweep_ = 0;
};

// The warm waits of one I/O context, used only on its thread (the connection count aside).
// An Asio service, so that it lives exactly as long as the context:
// use_service<WarmWaits>(context).
class WarmWaits : public boost::asio::io_context::service {
 public:
  static inline boost::asio::io_context::id id;

  explicit WarmWaits(boost::asio::io_context& context);

  // The connections of this I/O thread, counted as they open (on the accepting thread)
  // and close (on this one).
  void ConnectionOpened() { connections_.fetch_add(1, std::memory_order_relaxed); }
  void ConnectionClosed() { connections_.fetch_sub(1, std::memory_order_relaxed); }

  // Whether a connection may wait warm: only while its I/O thread has at most
  // kMaxConnectionsForWarmWaits. Beyond that every connection waits for readiness, which
  // serves them in the order their requests arrive; warm waits among many readiness waits
  // would be served first, and the others' requests would wait several turns.
  bool Allowed() const {
    return connections_.load(std::memory_order_relaxed) <= kMaxConnectionsForWarmWaits;
  }

  // `wait` has just posted its read; it is cooled if the read is still pending after a
  // whole sweep interval.
  void Add(WarmWait& wait);

 private:
  void shutdown() override;
  void ScheduleSweep();
  void Sweep();

  boost::intrusive::list<WarmWait, boost::intrusive::constant_time_size<false>>
      waits_;  // oldest first
  boost::asio::steady_timer timer_;
  std::atomic<std::size_t> connections_{0};
  unsigned sweeps_ = 0;
  bool sweeping_ = false;
};

}  // namespace web
