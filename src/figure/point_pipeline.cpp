/*
 * Passes batches of points from a reading thread to one worker through a bounded queue. push fills
 * a batch without locking, hand_over queues it, and run takes the oldest and calls the consumer.
 * One mutex guards the queue, the flags and the error, and one condition variable signals every
 * change of them. A throwing consumer ends the worker, and finish rethrows its exception.
 */
#include "figure/point_pipeline.hpp"

#include <utility>

namespace tjmap {

point_pipeline::point_pipeline(consumer consume) : consume_(std::move(consume)) {
  filling_.reserve(batch_size);
  // Started last, when the members that run uses are already constructed.
  thread_ = std::thread([this] { run(); });
}

point_pipeline::~point_pipeline() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    waiting_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool point_pipeline::failed() const {
  const std::lock_guard lock(mutex_);
  return error_ != nullptr;
}

void point_pipeline::hand_over() {
  std::vector<figure_point> next;
  {
    std::unique_lock lock(mutex_);
    // An error must end this wait too: the stopped worker would never make room in a full queue.
    changed_.wait(lock, [this] { return waiting_.size() < max_waiting || error_; });
    if (error_) {
      filling_.clear();  // the consumer has stopped: nothing more is kept
      return;
    }
    waiting_.push_back(std::move(filling_));
    if (!spare_.empty()) {
      next = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  changed_.notify_all();
  next.clear();
  next.reserve(batch_size);
  filling_ = std::move(next);
}

void point_pipeline::finish() {
  if (!filling_.empty()) hand_over();
  std::unique_lock lock(mutex_);
  closing_ = true;
  changed_.notify_all();
  // An empty queue is not enough, since the worker takes a batch out before consuming it; busy_
  // covers that time.
  changed_.wait(lock, [this] { return (waiting_.empty() && !busy_) || error_; });
  if (error_) std::rethrow_exception(error_);
}

void point_pipeline::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return !waiting_.empty() || closing_; });
    if (waiting_.empty()) return;
    std::vector<figure_point> batch = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    busy_ = true;
    lock.unlock();
    changed_.notify_all();
    std::exception_ptr error;
    try {
      consume_(batch);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    busy_ = false;
    spare_.push_back(std::move(batch));
    if (error) {
      error_ = error;
      waiting_.clear();
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

}  // namespace tjmap
