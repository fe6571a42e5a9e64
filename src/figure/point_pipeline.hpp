// Hands the points of a map from the thread that reads them to a thread of its
// own that colours and places them, in batches and in reading order, so that
// parsing the map file and building its image overlap.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "mapin/map_points.hpp"

namespace tjmap {

// A point with the slot of its phase (figure/phase_colours.hpp), or the slot of
// points not indexed.
struct figure_point {
  map_point point;
  std::uint8_t slot;
};

class point_pipeline {
 public:
  using consumer = std::function<void(const std::vector<figure_point>& batch)>;

  // `consume` runs on the pipeline's thread, once per batch, in order.
  explicit point_pipeline(consumer consume);
  ~point_pipeline();  // stops the thread; batches not yet consumed are dropped
  point_pipeline(const point_pipeline&) = delete;
  point_pipeline& operator=(const point_pipeline&) = delete;

  void push(const figure_point& point) {
    filling_.push_back(point);
    if (filling_.size() == batch_size) hand_over();
  }

  // True once the consumer has thrown; reading may stop early.
  bool failed() const;

  // Hands over the last points, waits until every batch is consumed, and
  // rethrows what the consumer threw.
  void finish();

 private:
  static constexpr std::size_t batch_size = 1 << 15;
  static constexpr std::size_t max_waiting = 4;

  void hand_over();
  void run();

  consumer consume_;
  alignas(64) std::vector<figure_point> filling_;  // the reading thread's alone
  alignas(64) mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<figure_point>> waiting_;  // full batches, oldest first
  std::vector<std::vector<figure_point>> spare_;    // consumed batches, for reuse
  bool closing_ = false;                            // no more batches come
  bool busy_ = false;                               // the consumer holds a batch
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace tjmap
