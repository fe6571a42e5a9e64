// Numbered pieces of work done on several threads and handed to one consumer in
// their order. Piece i is made into slot i % window, so at most `window` pieces
// are made or waiting at any time and the slots (with their buffers) are reused.
// Pieces may be started only once allowed (allow), so that a producer can hand
// out work as its input becomes ready.
//
// A thread that finds nothing to do watches for a change for a few microseconds
// before it sleeps on a condition variable: in a steady flow of pieces the next
// change often comes that soon, and waking a sleeping thread costs the waker a
// system call and the sleeper a delay. Watching longer only takes CPU time from
// the threads that have work.
//
// The invariants (asserted in builds without NDEBUG): pieces are started in
// order, only once allowed and only while their slot is free, so that
// consumed <= started <= allowed and started - consumed <= window; the consumer
// releases only the piece next() handed it.
#pragma once

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "parallel/thread_pool.hpp"

namespace tjmap {

template <class Slot>
class ordered_work {
 public:
  using make_function = std::function<void(std::int64_t piece, Slot& slot)>;

  // Runs make(i, slot) for the allowed pieces in increasing order of i on
  // `threads` (at least 1) threads of the pool. Throws std::system_error when no
  // thread can be had.
  ordered_work(int threads, std::size_t window, make_function make)
      : make_(std::move(make)), slots_(window < 1 ? 1 : window), state_(slots_.size()) {
    for (auto& s : state_) s.piece = -1;
    const int n = threads < 1 ? 1 : threads;
    threads_.reserve(static_cast<std::size_t>(n));
    try {
      for (int t = 0; t < n; ++t) threads_.emplace_back([this] { work(); });
    } catch (...) {
      if (threads_.empty()) throw;  // with fewer threads the work still gets done
    }
  }
  ~ordered_work() { stop(); }
  ordered_work(const ordered_work&) = delete;
  ordered_work& operator=(const ordered_work&) = delete;

  // Pieces 0..n-1 may be made.
  void allow(std::int64_t n) {
    std::int64_t more = 0;
    {
      const std::lock_guard lock(mutex_);
      if (n <= allowed_) return;
      more = n - allowed_;
      allowed_ = n;
      changed();
    }
    wake_workers(more);
  }

  // The slot of the next piece in order, once made (it stays the consumer's until
  // release()); nullptr when the work was abandoned first. Rethrows what making
  // the piece threw.
  Slot* next() {
    std::unique_lock lock(mutex_);
    const std::size_t s = static_cast<std::size_t>(consumed_) % slots_.size();
    wait_for(lock, done_,
             [&] { return (state_[s].piece == consumed_ && state_[s].made) || stopping_; });
    if (!(state_[s].piece == consumed_ && state_[s].made)) return nullptr;
    assert(consumed_ < next_piece_ && next_piece_ <= allowed_);
    if (state_[s].failure) std::rethrow_exception(state_[s].failure);
    return &slots_[s];
  }

  // Gives the slot of the piece last returned by next() back for reuse.
  void release() {
    {
      const std::lock_guard lock(mutex_);
      const std::size_t s = static_cast<std::size_t>(consumed_) % slots_.size();
      assert(state_[s].piece == consumed_ && state_[s].made && "release() without next()");
      state_[s].piece = -1;
      state_[s].made = false;
      state_[s].failure = nullptr;
      ++consumed_;
      changed();
    }
    wake_workers(1);
  }

  // Waits until every allowed piece is made (the consumer must go on consuming
  // when more are allowed than there are slots), or the work is abandoned.
  void wait_made() {
    std::unique_lock lock(mutex_);
    ++idle_waiters_;
    idle_.wait(lock, [&] { return running_ == 0 && (next_piece_ >= allowed_ || stopping_); });
    --idle_waiters_;
  }

  // No more pieces are started; from any thread.
  void abandon() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      changed();
    }
    work_ready_.notify_all();
    done_.notify_all();
    idle_.notify_all();
  }

  // Abandons the pieces not yet started and ends the threads; idempotent, from
  // the owner's thread.
  void stop() {
    abandon();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  struct slot_state {
    std::int64_t piece;
    bool made = false;
    std::exception_ptr failure;
  };

  // Waking a sleeping thread is costly (on a virtual machine above all): as many
  // workers are woken as there are new pieces to make, not all of them.
  void wake_workers(std::int64_t pieces) {
    if (pieces >= static_cast<std::int64_t>(threads_.size())) {
      work_ready_.notify_all();
      return;
    }
    for (std::int64_t i = 0; i < pieces; ++i) work_ready_.notify_one();
  }

  // Waits on `cv` until ready(), which is checked under the lock; first watches
  // the count of changes for a while without sleeping.
  template <class Ready>
  void wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ready ready) {
    if (ready()) return;
    const auto give_up = std::chrono::steady_clock::now() + watch_time;
    for (int round = 0;; ++round) {
      const std::uint64_t seen = changes_.load(std::memory_order_relaxed);
      lock.unlock();
      while (changes_.load(std::memory_order_acquire) == seen &&
             ((round & 15) != 15 || std::chrono::steady_clock::now() < give_up)) {
        std::this_thread::yield();
        ++round;
      }
      lock.lock();
      if (ready()) return;
      if (std::chrono::steady_clock::now() >= give_up) break;
    }
    cv.wait(lock, ready);
  }

  // Called under the lock after every change of the state.
  void changed() { changes_.fetch_add(1, std::memory_order_release); }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wait_for(lock, work_ready_, [&] {
        return stopping_ || (next_piece_ < allowed_ &&
                             next_piece_ < consumed_ + static_cast<std::int64_t>(slots_.size()));
      });
      if (stopping_) return;
      const std::int64_t piece = next_piece_++;
      const std::size_t s = static_cast<std::size_t>(piece) % slots_.size();
      assert(piece < allowed_ && piece - consumed_ < static_cast<std::int64_t>(slots_.size()));
      assert(state_[s].piece == -1 && !state_[s].made && "a piece made into a slot in use");
      state_[s].piece = piece;
      ++running_;
      assert(running_ <= static_cast<int>(threads_.size()));
      lock.unlock();
      std::exception_ptr failure;
      try {
        make_(piece, slots_[s]);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      --running_;
      assert(running_ >= 0 && state_[s].piece == piece && !state_[s].made);
      state_[s].made = true;
      state_[s].failure = failure;
      changed();
      if (piece == consumed_) done_.notify_one();  // only the consumer waits on done_
      if (idle_waiters_ > 0) idle_.notify_all();
    }
  }

  static constexpr auto watch_time = std::chrono::microseconds(20);

  make_function make_;
  std::vector<Slot> slots_;
  std::vector<slot_state> state_;
  std::vector<pooled_thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable done_;  // the consumer's
  std::condition_variable idle_;  // wait_made's
  int idle_waiters_ = 0;
  std::int64_t allowed_ = 0;
  std::int64_t next_piece_ = 0;
  std::int64_t consumed_ = 0;
  int running_ = 0;
  bool stopping_ = false;
  std::atomic<std::uint64_t> changes_{0};  // changes of the state, for watching threads
};

}  // namespace tjmap
