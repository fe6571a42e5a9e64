// pooled_thread: join() waits for the function and sees what it did; a thread
// given back is lent again rather than a new one started; threads lent at once
// run at the same time; a moved pooled_thread joins the same function.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "parallel/thread_pool.hpp"

namespace tjmap {
namespace {

TEST(pooled_thread, join_waits_for_the_function_and_sees_its_writes) {
  std::vector<int> values(1000, 0);
  pooled_thread thread([&values] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int>(i);
  });
  EXPECT_TRUE(thread.joinable());
  thread.join();
  EXPECT_FALSE(thread.joinable());
  for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(values[i], static_cast<int>(i));
}

TEST(pooled_thread, lends_a_thread_given_back_again) {
  std::set<std::thread::id> ids;
  for (int round = 0; round < 50; ++round) {
    std::thread::id id;
    pooled_thread thread([&id] { id = std::this_thread::get_id(); });
    thread.join();
    EXPECT_NE(id, std::this_thread::get_id());
    ids.insert(id);
  }
  // One after the other, the functions run on the one thread given back each time.
  EXPECT_EQ(ids.size(), 1u);
}

TEST(pooled_thread, threads_lent_at_once_run_side_by_side) {
  // Each function waits until all have started: with fewer threads than
  // functions running, this would never end.
  constexpr int n = 6;
  for (int round = 0; round < 3; ++round) {
    std::atomic<int> started{0};
    std::set<std::thread::id> ids;
    std::vector<std::thread::id> id_of(n);
    {
      std::vector<pooled_thread> threads;
      for (int t = 0; t < n; ++t) {
        threads.emplace_back([&started, &id_of, t] {
          started.fetch_add(1);
          while (started.load() < n) std::this_thread::yield();
          id_of[static_cast<std::size_t>(t)] = std::this_thread::get_id();
        });
      }
    }  // joined by their destructors
    ids.insert(id_of.begin(), id_of.end());
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(n));
  }
}

TEST(pooled_thread, a_moved_thread_joins_its_function) {
  std::atomic<bool> done{false};
  pooled_thread first([&done] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done.store(true);
  });
  pooled_thread second(std::move(first));
  EXPECT_FALSE(first.joinable());  // NOLINT(bugprone-use-after-move): moved from on purpose
  ASSERT_TRUE(second.joinable());
  pooled_thread third;
  third = std::move(second);
  third.join();
  EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace tjmap
