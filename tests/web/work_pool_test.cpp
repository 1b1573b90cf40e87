// The pools handlers run on: the bound of their queues, and how a batch's items are shared
// among a pool's threads behind the requests that wait.
#include "web/work_pool.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace web {
namespace {

using namespace std::chrono_literals;

// Runs `task` on `pool` and waits for it (10 s at most, so that a fault fails rather than
// hangs the test).
void RunOn(WorkPool& pool, std::function<void()> task) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  ASSERT_TRUE(pool.TryPost([&] {
    task();
    done.set_value();
  }));
  ASSERT_EQ(finished.wait_for(10s), std::future_status::ready);
}

// What the tasks of a test did, in the order they did it.
class Trace {
 public:
  void Add(std::string step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  std::vector<std::string> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> steps_;
};

TEST(WorkPoolTest, AcceptsItsThreadsAndItsQueueAndRefusesTheNext) {
  struct Case {
    int threads;
    std::size_t queued;
  };
  for (const Case& c : {Case{1, 0}, Case{1, 2}, Case{3, 1}}) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.queued) + " queued");
    WorkPool pool(c.threads, c.queued);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    const int room = c.threads + static_cast<int>(c.queued);
    for (int i = 0; i < room; ++i) {
      EXPECT_TRUE(pool.TryPost([&] {
        released.wait();
        ++ran;
      }));
    }
    EXPECT_FALSE(pool.TryPost([&] { ++ran; }));
    release.set_value();
    for (int i = 0; i < 1000 && ran.load() < room; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(ran.load(), room);
    // Room again once the tasks have returned.
    bool accepted = false;
    for (int i = 0; i < 1000 && !accepted; ++i) {
      accepted = pool.TryPost([] {});
      if (!accepted) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(accepted);
  }
}

// What a task's `then` does already finds the task's room free: a reply sent from it and
// answered at once by the next request never meets a pool that still counts the first.
TEST(WorkPoolTest, ThenRunsOnceTheTasksRoomIsFree) {
  WorkPool pool(1, 0);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    std::promise<bool> next_accepted;
    std::promise<void> next_done;
    std::future<bool> accepted = next_accepted.get_future();
    std::future<void> done = next_done.get_future();
    ASSERT_TRUE(pool.TryPost(
        [] {},
        [&] { next_accepted.set_value(pool.TryPost([] {}, [&] { next_done.set_value(); })); }));
    ASSERT_EQ(accepted.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(accepted.get());
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);  // the room is free again
  }
}

TEST(WorkPoolTest, RunItemsCallsEveryIndexOnceOnLanesOfItsOwn) {
  WorkPool pool(3, 0);
  constexpr std::size_t kCount = 500;
  std::vector<int> calls(kCount, 0);
  std::vector<std::atomic<int>> lane_busy(3);
  std::atomic<bool> lanes_shared{false};
  std::size_t lanes = 0;
  RunOn(pool, [&] {
    lanes = ItemLanes();
    RunItems(kCount, [&](std::size_t index, std::size_t lane) {
      ASSERT_LT(lane, lane_busy.size());
      if (lane_busy[lane]++ != 0) lanes_shared = true;
      ++calls[index];
      std::this_thread::sleep_for(10us);
      --lane_busy[lane];
    });
  });
  EXPECT_EQ(lanes, 3u);
  EXPECT_FALSE(lanes_shared.load());
  EXPECT_EQ(calls, std::vector<int>(kCount, 1));
}

TEST(WorkPoolTest, OffAPoolAndInsideAnItemTheItemsRunInOrderHere) {
  std::vector<std::size_t> order;
  RunItems(4, [&](std::size_t index, std::size_t lane) {
    EXPECT_EQ(lane, 0u);
    order.push_back(index);
  });
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
  EXPECT_EQ(ItemLanes(), 1u);

  WorkPool pool(2, 0);
  std::vector<std::vector<std::size_t>> inner(2);
  RunOn(pool, [&] {
    RunItems(2, [&](std::size_t outer, std::size_t) {
      RunItems(3, [&](std::size_t index, std::size_t) { inner[outer].push_back(index); });
    });
  });
  EXPECT_EQ(inner, (std::vector<std::vector<std::size_t>>(2, {0, 1, 2})));
}

TEST(WorkPoolTest, AnItemsExceptionReachesTheCallerOnceEveryItemHasRun) {
  WorkPool pool(2, 0);
  std::atomic<int> ran{0};
  std::string caught;
  RunOn(pool, [&] {
    try {
      RunItems(20, [&](std::size_t index, std::size_t) {
        ++ran;
        if (index == 3) throw std::runtime_error("item 3");
      });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
  });
  EXPECT_EQ(caught, "item 3");
  EXPECT_EQ(ran.load(), 20);
}

// With one thread, a request that queues while a batch runs waits for one item only: the
// batch's thread runs it between two of its items.
TEST(WorkPoolTest, ARequestQueuedDuringABatchRunsBeforeItsNextItem) {
  WorkPool pool(1, 4);
  Trace trace;
  RunOn(pool, [&] {
    RunItems(3, [&](std::size_t index, std::size_t) {
      trace.Add("batch " + std::to_string(index));
      if (index == 0) ASSERT_TRUE(pool.TryPost([&] { trace.Add("single"); }));
    });
  });
  EXPECT_EQ(trace.steps(), (std::vector<std::string>{"batch 0", "single", "batch 1", "batch 2"}));
}

// A batch run between the items of another does not run further requests inside itself
// (kMaxNestedRequests): the outer batch's thread runs them once the inner batch is done.
TEST(WorkPoolTest, RequestsRunInsideABatchDoNotNestFurther) {
  static_assert(kMaxNestedRequests == 1);
  WorkPool pool(1, 4);
  Trace trace;
  RunOn(pool, [&] {
    RunItems(2, [&](std::size_t outer, std::size_t) {
      trace.Add("outer " + std::to_string(outer));
      if (outer != 0) return;
      ASSERT_TRUE(pool.TryPost([&] {
        RunItems(2, [&](std::size_t inner, std::size_t) {
          trace.Add("inner " + std::to_string(inner));
          if (inner == 0) ASSERT_TRUE(pool.TryPost([&] { trace.Add("single"); }));
        });
      }));
    });
  });
  EXPECT_EQ(trace.steps(),
            (std::vector<std::string>{"outer 0", "inner 0", "inner 1", "single", "outer 1"}));
}

TEST(WorkPoolTest, UsableCoresFollowsTheAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(::sched_getaffinity(0, sizeof(saved), &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
  const int cores = UsableCores();
  ASSERT_EQ(::sched_setaffinity(0, sizeof(saved), &saved), 0);
  EXPECT_EQ(cores, 1);
  EXPECT_EQ(UsableCores(), CPU_COUNT(&saved));
}

}  // namespace
}  // namespace web
