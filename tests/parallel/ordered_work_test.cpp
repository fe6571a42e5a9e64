// ordered_work: pieces handed over in their order, never more than the window
// made or waiting, never one before it is allowed; a failure rethrown by next()
// for its own piece; abandon() ending a consumer's wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "parallel/ordered_work.hpp"

namespace tjmap {
namespace {

struct numbered {
  std::int64_t piece = -1;
  std::int64_t square = 0;
};

// A piece's own small delay, so that pieces finish out of order.
void dawdle(std::int64_t piece) {
  std::this_thread::sleep_for(std::chrono::microseconds((piece * 7919) % 13 * 50));
}

TEST(ordered_work, hands_the_pieces_over_in_order) {
  struct setting {
    int threads;
    std::size_t window;
  };
  for (const setting s : {setting{1, 1}, setting{3, 2}, setting{4, 7}, setting{8, 3}}) {
    SCOPED_TRACE(std::to_string(s.threads) + " threads, window " + std::to_string(s.window));
    constexpr std::int64_t pieces = 60;
    ordered_work<numbered> work(s.threads, s.window, [](std::int64_t i, numbered& out) {
      dawdle(i);
      out.piece = i;
      out.square = i * i;
    });
    work.allow(pieces);
    for (std::int64_t i = 0; i < pieces; ++i) {
      const numbered* got = work.next();
      ASSERT_NE(got, nullptr) << "piece " << i;
      EXPECT_EQ(got->piece, i);
      EXPECT_EQ(got->square, i * i);
      work.release();
    }
  }
}

TEST(ordered_work, makes_no_piece_beyond_the_window_or_before_it_is_allowed) {
  constexpr std::size_t window = 3;
  constexpr std::int64_t pieces = 40;
  std::atomic<std::int64_t> consumed{0};
  std::atomic<std::int64_t> allowed{0};
  std::atomic<std::int64_t> worst_ahead{0};  // the most a piece was ahead of the consumer
  std::atomic<int> unallowed{0};
  ordered_work<numbered> work(6, window, [&](std::int64_t i, numbered& out) {
    const std::int64_t ahead = i - consumed.load();
    std::int64_t seen = worst_ahead.load();
    while (ahead > seen && !worst_ahead.compare_exchange_weak(seen, ahead)) {
    }
    if (i >= allowed.load()) ++unallowed;
    out.piece = i;
  });
  for (std::int64_t i = 0; i < pieces; ++i) {
    if (i % 5 == 0) {
      allowed = std::min(pieces, i + 5);
      work.allow(allowed);
    }
    // A slow consumer: the workers would run far ahead without the window.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const numbered* got = work.next();
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->piece, i);
    ++consumed;
    work.release();
  }
  EXPECT_LT(worst_ahead.load(), static_cast<std::int64_t>(window));
  EXPECT_EQ(unallowed.load(), 0);
}

TEST(ordered_work, next_rethrows_the_failure_of_its_own_piece) {
  ordered_work<numbered> work(4, 5, [](std::int64_t i, numbered& out) {
    dawdle(i);
    if (i == 3) throw std::runtime_error("piece 3 failed");
    out.piece = i;
  });
  work.allow(8);
  for (std::int64_t i = 0; i < 3; ++i) {
    const numbered* got = work.next();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->piece, i);
    work.release();
  }
  try {
    work.next();
    ADD_FAILURE() << "no failure for piece 3";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "piece 3 failed");
  }
}

TEST(ordered_work, abandon_ends_the_consumers_wait_and_wait_made) {
  ordered_work<numbered> work(2, 4, [](std::int64_t i, numbered& out) { out.piece = i; });
  work.allow(1);
  ASSERT_NE(work.next(), nullptr);
  work.release();
  work.wait_made();  // nothing allowed is left to make
  // Piece 1 is never allowed: only abandon() ends this wait.
  std::thread other([&work] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    work.abandon();
  });
  EXPECT_EQ(work.next(), nullptr);
  other.join();
  work.wait_made();
  work.allow(10);  // nothing is started after abandon()
  EXPECT_EQ(work.next(), nullptr);
  work.stop();
  work.stop();  // idempotent
}

TEST(ordered_work, stops_with_pieces_made_and_waiting) {
  std::atomic<int> made{0};
  {
    ordered_work<numbered> work(3, 4, [&made](std::int64_t i, numbered& out) {
      out.piece = i;
      ++made;
    });
    work.allow(100);
    ASSERT_NE(work.next(), nullptr);
    // Destroyed while the window is full and the consumer holds a slot.
  }
  EXPECT_LE(made.load(), 4);
}

#ifndef NDEBUG
TEST(ordered_work_death, release_without_a_piece_from_next_is_stopped_at) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ordered_work<numbered> work(2, 3, [](std::int64_t i, numbered& out) { out.piece = i; });
        work.release();
      },
      "release\\(\\) without next\\(\\)");
}
#endif

}  // namespace
}  // namespace tjmap
