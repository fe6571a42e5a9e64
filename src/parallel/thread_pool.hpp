// Threads kept for the whole run and lent out one function at a time. A long
// series starts a page's formatting, a large map's readers and its counts for
// every file number: with threads started and ended each time, a run of a
// thousand file numbers would start over a thousand. A pooled_thread is used as
// a std::thread is: it runs its function on a kept thread that is idle, or on a
// new one when none is, and join() waits for the function to return and gives
// the thread back for the next. The kept threads never end: they wait, idle,
// until the process does, so the run holds as many as it ever used at once.
#pragma once

#include <functional>

namespace tjmap {

namespace detail {
struct pool_worker;
}

class pooled_thread {
 public:
  pooled_thread() noexcept = default;
  // Runs `function` on a kept thread. Throws std::system_error when no thread
  // is idle and none can be started (or std::bad_alloc), having run nothing.
  // What the function throws ends the program, as on a std::thread.
  explicit pooled_thread(std::function<void()> function);
  ~pooled_thread();  // joins
  pooled_thread(pooled_thread&& other) noexcept;
  pooled_thread& operator=(pooled_thread&& other) noexcept;
  pooled_thread(const pooled_thread&) = delete;
  pooled_thread& operator=(const pooled_thread&) = delete;

  bool joinable() const noexcept { return worker_ != nullptr; }
  // Waits until the function has returned; the thread then goes back to the pool.
  void join();

 private:
  detail::pool_worker* worker_ = nullptr;
};

// Threads the pool has started so far (each one is kept), for tests.
int pooled_threads_started();

}  // namespace tjmap
