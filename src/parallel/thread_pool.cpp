#include "parallel/thread_pool.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tjmap {

namespace detail {

// A kept thread: it runs one function at a time, handed to it under its mutex.
struct pool_worker {
  std::mutex mutex;
  std::condition_variable wake;      // the thread's: a function to run
  std::condition_variable finished;  // the joiner's: the function returned
  std::function<void()> function;
  bool busy = false;  // a function is handed over and not yet joined
  bool done = false;  // it returned
  std::thread thread;

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return busy && !done; });
      std::function<void()> f = std::move(function);
      function = nullptr;
      lock.unlock();
      f();
      f = nullptr;  // what it holds goes before the joiner goes on
      lock.lock();
      done = true;
      finished.notify_one();
    }
  }
};

}  // namespace detail

namespace {

using detail::pool_worker;

class thread_pool {
 public:
  pool_worker* lend(std::function<void()> function) {
    pool_worker* worker = nullptr;
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        worker = idle_.back();
        idle_.pop_back();
      }
    }
    if (worker == nullptr) return start(std::move(function));
    {
      const std::lock_guard lock(worker->mutex);
      worker->function = std::move(function);
      worker->busy = true;
      worker->done = false;
      worker->wake.notify_one();
    }
    return worker;
  }

  void give_back(pool_worker* worker) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(worker);
  }

  int started() {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(workers_.size());
  }

 private:
  // A new kept thread that runs `function` first. Under the pool's lock, with
  // room made first, so that a thread once started is always kept and an idle
  // thread always finds room in idle_.
  pool_worker* start(std::function<void()> function) {
    auto worker = std::make_unique<pool_worker>();
    pool_worker* const w = worker.get();
    w->function = std::move(function);
    w->busy = true;
    const std::lock_guard lock(mutex_);
    workers_.reserve(workers_.size() + 1);
    idle_.reserve(workers_.size() + 1);
    w->thread = std::thread([w] { w->run(); });  // throws std::system_error
    workers_.push_back(std::move(worker));
    return w;
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<pool_worker>> workers_;  // every thread started
  std::vector<pool_worker*> idle_;                     // those free to lend
};

// The one pool of the process. Never destroyed: its idle threads wait until the
// process ends, and no thread may outlive the objects it uses.
thread_pool& the_pool() {
  static thread_pool* const pool = new thread_pool;
  return *pool;
}

}  // namespace

pooled_thread::pooled_thread(std::function<void()> function)
    : worker_(the_pool().lend(std::move(function))) {}

pooled_thread::~pooled_thread() {
  if (joinable()) join();
}

pooled_thread::pooled_thread(pooled_thread&& other) noexcept
    : worker_(std::exchange(other.worker_, nullptr)) {}

pooled_thread& pooled_thread::operator=(pooled_thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    worker_ = std::exchange(other.worker_, nullptr);
  }
  return *this;
}

void pooled_thread::join() {
  pool_worker* const worker = std::exchange(worker_, nullptr);
  if (worker == nullptr) return;
  {
    std::unique_lock lock(worker->mutex);
    worker->finished.wait(lock, [&] { return worker->done; });
    worker->busy = false;
  }
  the_pool().give_back(worker);
}

int pooled_threads_started() {
  return the_pool().started();
}

}  // namespace tjmap
