#include "web/warm_waits.h"

#include "web/memory_trim.h"

namespace web {

WarmWaits::WarmWaits(boost::asio::io_context& context)
    : boost::asio::io_context::service(context), timer_(context) {}

void WarmWaits::Add(WarmWait& wait) {
  wait.begun_at_sweep_ = sweeps_;
  waits_.push_back(wait);
  if (!sweeping_) {
    sweeping_ = true;
    ScheduleSweep();
  }
}

void WarmWaits::ScheduleSweep() {
  timer_.expires_after(kWarmWaitSweep);
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) Sweep();
  });
}

void WarmWaits::Sweep() {
  ++sweeps_;
  // Waits join at the back, so the ones pending longest are at the front.
  bool cooled = false;
  // A wait whose request has arrived is not cooled: on a thread too busy to reach it within
  // a sweep, cooling would add a readiness wait to every request and make it busier still.
  while (!waits_.empty() && sweeps_ - waits_.front().begun_at_sweep_ >= 2) {
    WarmWait& wait = waits_.front();
    waits_.pop_front();
    if (wait.CoolIfQuiet()) {
      cooled = true;
    } else {
      wait.begun_at_sweep_ = sweeps_;
      waits_.push_back(wait);
    }
  }
  // The buffers are freed when the cancelled reads run, queued before the trim.
  if (cooled) TrimFreedMemorySoon(get_io_context().get_executor());
  if (waits_.empty()) {
    sweeping_ = false;
    return;
  }
  ScheduleSweep();
}

void WarmWaits::shutdown() {
  waits_.clear();
  timer_.cancel();
}

}  // namespace web
