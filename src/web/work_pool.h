// The threads that run handlers away from the I/O threads, and the sharing of a batch's
// items among them. A pool has a fixed number of threads, started on first use, and a
// bounded queue: a request that finds it full is refused at once rather than left to wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "web/limits.h"

namespace web {

// The cores this process may run on (its CPU affinity, so that `taskset` is respected);
// at least 1.
int UsableCores();

class WorkPool {
 public:
  // `threads` (at least 1) run the tasks; besides those running, `max_queued` may wait.
  // With `nice` above 0, the threads add it to the nice value of the thread that starts
  // them and ask for a kCpuThreadSlice time slice.
  WorkPool(int threads, std::size_t max_queued, int nice = 0);
  // Runs what is queued, then joins the threads.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Queues `task`, which must not throw; false, and `task` is dropped unrun, when the pool
  // already holds threads + max_queued tasks, running or waiting. `then`, if given, runs on
  // the same thread once the task no longer counts against that bound: a caller that learns
  // of the end from `then` (a reply sent from it) and posts again at once finds the room.
  [[nodiscard]] bool TryPost(std::function<void()> task, std::function<void()> then = {});

  int threads() const { return threads_; }

 private:
  friend void RunItemsOf(std::size_t count, void (*call)(const void*, std::size_t, std::size_t),
                         const void* work);
  struct Items;

  void Start();
  void Work(std::size_t lane);
  // Runs the task at the front; `lock` is held before and after.
  void RunTask(std::unique_lock<std::mutex>& lock);
  // Runs item `index` of `items` on `lane` and counts it done; takes the lock only for an
  // exception or the last item.
  void RunItem(Items& items, std::size_t index, std::size_t lane);
  // Takes and runs items of `items` one by one, without the lock, until none is left (false)
  // or, when `tasks_first`, a task waits (true).
  bool RunItemsWhileNoTaskWaits(Items& items, std::size_t lane, bool tasks_first);
  // Takes `items` out of items_ if it is there; under the lock.
  void Unlist(Items& items);
  void ShareItems(Items& items, std::size_t lane);

  const int threads_;
  const std::size_t max_queued_;
  const int nice_;
  std::once_flag started_;
  std::vector<std::thread> workers_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable idle_;     // threads with nothing to do
  std::condition_variable sharers_;  // ShareItems callers waiting for their last items
  struct Task {
    std::function<void()> run;
    std::function<void()> then;
  };
  std::deque<Task> tasks_;
  // tasks_.size(), for the threads running items to look at without the lock.
  std::atomic<std::size_t> tasks_waiting_{0};
  std::size_t running_ = 0;   // tasks taken and not finished
  std::deque<Items*> items_;  // batches with items nobody has taken yet, oldest first
  int idle_count_ = 0;
  int sharers_waiting_ = 0;
  bool stopping_ = false;
};

// The two pools of a server. Handlers that wait on the network (uploads) have threads of
// their own, so that waiting never takes the capacity of the CPU work (batches, ranges,
// large bodies), which has one thread per core.
struct WorkPools {
  explicit WorkPools(const PoolLimits& limits)
      : cpu(limits.cpu_threads > 0 ? limits.cpu_threads : UsableCores(), limits.cpu_queued,
            kCpuThreadNice),
        wait(limits.wait_threads, limits.wait_queued) {}

  WorkPool cpu;
  WorkPool wait;
};

// How many lanes RunItems uses on this thread: one per thread of its pool, 1 off a pool.
std::size_t ItemLanes();

// What RunItems does, with the work's type erased: call(work, index, lane).
void RunItemsOf(std::size_t count, void (*call)(const void*, std::size_t, std::size_t),
                const void* work);

// Calls work(index, lane) for every index below `count` and returns when all calls have
// returned; rethrows the first exception one of them threw, once all are done. On a pool
// thread the pool's idle threads take items as they come free, each one at a time and only
// when no request waits, and the calling thread runs the requests that queue meanwhile
// between its own items. No two calls on the same lane (below ItemLanes()) run at once, so
// per-lane state needs no lock. Off a pool, and inside an item, the items run here in order.
template <class Work>
void RunItems(std::size_t count, const Work& work) {
  RunItemsOf(
      count,
      [](const void* erased, std::size_t index, std::size_t lane) {
        (*static_cast<const Work*>(erased))(index, lane);
      },
      &work);
}

}  // namespace web
