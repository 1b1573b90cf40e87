#include "web/work_pool.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

namespace web {
namespace {

// The part of the kernel's sched_attr that sets a thread's nice value and time slice (glibc
// declares no sched_setattr, and the kernel's header clashes with glibc's).
struct SchedAttr {
  std::uint32_t size = sizeof(SchedAttr);
  std::uint32_t sched_policy = 0;
  std::uint64_t sched_flags = 0;
  std::int32_t sched_nice = 0;
  std::uint32_t sched_priority = 0;
  std::uint64_t sched_runtime = 0;  // SCHED_OTHER: the time slice, in nanoseconds
  std::uint64_t sched_deadline = 0;
  std::uint64_t sched_period = 0;
};

// The pool whose thread this is, and the thread's lane in it.
thread_local WorkPool* current_pool = nullptr;
thread_local std::size_t current_lane = 0;
// Requests this thread runs inside another (kMaxNestedRequests), and whether it is inside an
// item of a batch.
thread_local int nested_requests = 0;
thread_local bool in_item = false;

}  // namespace

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// One RunItems call: its items, which of them are taken and which are done. Items are
// taken and counted without the pool's lock: a lock per item would be the busiest thing
// of a batch's threads.
struct WorkPool::Items {
  std::size_t count = 0;
  void (*call)(const void*, std::size_t, std::size_t) = nullptr;
  const void* work = nullptr;
  std::atomic<std::size_t> next{0};  // the first item not taken
  std::atomic<std::size_t> done{0};
  // Guarded by the pool's lock: the pool's threads that took the batch from items_ and may
  // still touch it, whether it is still in items_, the first exception an item threw.
  int helpers = 0;
  bool listed = false;
  std::exception_ptr error;
};

WorkPool::WorkPool(int threads, std::size_t max_queued, int nice)
    : threads_(std::max(1, threads)), max_queued_(max_queued), nice_(nice) {}

WorkPool::~WorkPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  idle_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkPool::Start() {
  workers_.reserve(static_cast<std::size_t>(threads_));
  for (int lane = 0; lane < threads_; ++lane) {
    workers_.emplace_back([this, lane] { Work(static_cast<std::size_t>(lane)); });
  }
}

bool WorkPool::TryPost(std::function<void()> task, std::function<void()> then) {
  std::call_once(started_, [this] { Start(); });
  bool wake_sharers = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || tasks_.size() + running_ >= static_cast<std::size_t>(threads_) + max_queued_) {
      return false;
    }
    tasks_.push_back({std::move(task), std::move(then)});
    tasks_waiting_.store(tasks_.size(), std::memory_order_relaxed);
    wake_sharers = sharers_waiting_ > 0;
  }
  // An idle thread takes it; with none, a thread sharing out a batch does between items.
  idle_.notify_one();
  if (wake_sharers) sharers_.notify_all();
  return true;
}

void WorkPool::RunTask(std::unique_lock<std::mutex>& lock) {
  Task task = std::move(tasks_.front());
  tasks_.pop_front();
  tasks_waiting_.store(tasks_.size(), std::memory_order_relaxed);
  ++running_;
  lock.unlock();
  task.run();
  task.run = nullptr;  // what it holds goes before the next one starts
  lock.lock();
  --running_;
  if (task.then) {
    lock.unlock();
    task.then();
    task.then = nullptr;
    lock.lock();
  }
}

void WorkPool::RunItem(Items& items, std::size_t index, std::size_t lane) {
  std::exception_ptr error;
  in_item = true;
  try {
    items.call(items.work, index, lane);
  } catch (...) {
    error = std::current_exception();
  }
  in_item = false;
  const bool last = items.done.fetch_add(1, std::memory_order_acq_rel) + 1 == items.count;
  if (!error && !last) return;
  std::lock_guard lock(mutex_);
  if (error && !items.error) items.error = error;
  if (last) sharers_.notify_all();
}

bool WorkPool::RunItemsWhileNoTaskWaits(Items& items, std::size_t lane, bool tasks_first) {
  while (!tasks_first || tasks_waiting_.load(std::memory_order_relaxed) == 0) {
    const std::size_t index = items.next.fetch_add(1, std::memory_order_relaxed);
    if (index >= items.count) return false;
    RunItem(items, index, lane);
  }
  return true;
}

void WorkPool::Unlist(Items& items) {
  if (!items.listed) return;
  std::erase(items_, &items);
  items.listed = false;
}

void WorkPool::Work(std::size_t lane) {
  current_pool = this;
  current_lane = lane;
  if (nice_ > 0) {
    // Both together give a core to a waking I/O thread (a single request) at once while a
    // batch keeps every core busy; either alone leaves it waiting for the end of the pool
    // thread's slice, a scheduler tick, now and then. Failing leaves the thread as it was.
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, 0);  // this thread's: Linux's are per thread
    if (errno == 0) {
      SchedAttr attr;
      attr.sched_policy = SCHED_OTHER;
      attr.sched_nice = base + nice_;
      attr.sched_runtime =
          static_cast<std::uint64_t>(std::chrono::nanoseconds(kCpuThreadSlice).count());
      (void)::syscall(SYS_sched_setattr, 0, &attr, 0u);
    }
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!tasks_.empty()) {
      RunTask(lock);
      continue;
    }
    if (!items_.empty()) {
      Items& items = *items_.front();
      ++items.helpers;
      lock.unlock();
      const bool left_items = RunItemsWhileNoTaskWaits(items, lane, true);
      lock.lock();
      if (!left_items) Unlist(items);
      // The batch's thread waits for this one to let go of it.
      if (--items.helpers == 0 && items.done.load() == items.count) sharers_.notify_all();
      continue;
    }
    if (stopping_) return;
    ++idle_count_;
    idle_.wait(lock);
    --idle_count_;
  }
}

void WorkPool::ShareItems(Items& items, std::size_t lane) {
  std::unique_lock lock(mutex_);
  items_.push_back(&items);
  items.listed = true;
  for (int i = 0; i < idle_count_ && static_cast<std::size_t>(i) + 1 < items.count; ++i)
    idle_.notify_one();
  while (items.done.load() < items.count || items.helpers > 0) {
    const bool may_nest = nested_requests < kMaxNestedRequests;
    if (!tasks_.empty() && may_nest) {
      ++nested_requests;
      RunTask(lock);
      --nested_requests;
      continue;
    }
    if (items.next.load(std::memory_order_relaxed) < items.count) {
      lock.unlock();
      const bool left_items = RunItemsWhileNoTaskWaits(items, lane, may_nest);
      lock.lock();
      if (!left_items) Unlist(items);
      continue;
    }
    Unlist(items);
    // The last items are on other threads: each finishes within one item's time.
    ++sharers_waiting_;
    sharers_.wait(lock);
    --sharers_waiting_;
  }
  Unlist(items);
}

std::size_t ItemLanes() {
  return current_pool != nullptr ? static_cast<std::size_t>(current_pool->threads()) : 1;
}

void RunItemsOf(std::size_t count, void (*call)(const void*, std::size_t, std::size_t),
                const void* work) {
  if (current_pool == nullptr || in_item) {
    for (std::size_t index = 0; index < count; ++index) call(work, index, current_lane);
    return;
  }
  if (count == 0) return;
  WorkPool::Items items;
  items.count = count;
  items.call = call;
  items.work = work;
  current_pool->ShareItems(items, current_lane);
  if (items.error) std::rethrow_exception(items.error);
}

}  // namespace web
