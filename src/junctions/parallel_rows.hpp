// Work over the rows of a map split into blocks on several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "parallel/thread_pool.hpp"

namespace tjmap::junctions {

// Calls work(first_row, end_row) for consecutive blocks of rows 1..n_rows, on
// up to `threads` threads (the calling thread is one of them); rethrows the
// first exception a block threw. Blocks never share a row.
template <class Work>
void for_row_blocks(int threads, std::int32_t n_rows, const Work& work) {
  const std::int32_t n = std::max<std::int32_t>(1, std::min<std::int32_t>(threads, n_rows / 8));
  if (n <= 1) {
    work(1, n_rows + 1);
    return;
  }
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(n));
  const auto block = [&](std::int32_t b) {
    const std::int32_t first =
        1 + static_cast<std::int32_t>(static_cast<std::int64_t>(n_rows) * b / n);
    const std::int32_t end =
        1 + static_cast<std::int32_t>(static_cast<std::int64_t>(n_rows) * (b + 1) / n);
    try {
      work(first, end);
    } catch (...) {
      failures[static_cast<std::size_t>(b)] = std::current_exception();
    }
  };
  std::vector<pooled_thread> pool;
  pool.reserve(static_cast<std::size_t>(n - 1));
  std::int32_t started = 1;
  try {
    for (; started < n; ++started) pool.emplace_back([&block, started] { block(started); });
  } catch (...) {
    // Fewer threads: the blocks not started run here.
  }
  block(0);
  for (std::int32_t b = started; b < n; ++b) block(b);
  for (pooled_thread& t : pool) t.join();
  for (const std::exception_ptr& f : failures) {
    if (f) std::rethrow_exception(f);
  }
}

// Calls work(b) for every b in 0..n_blocks-1 on up to `threads` threads; what
// each block makes is the same whichever thread makes it, so results kept per
// block and combined in block order do not depend on the number of threads.
template <class Work>
void for_each_block(int threads, std::int64_t n_blocks, const Work& work) {
  const int n =
      static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(threads, n_blocks)));
  std::atomic<std::int64_t> next{0};
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(n));
  const auto run = [&](int t) {
    try {
      for (std::int64_t b = next++; b < n_blocks; b = next++) work(b);
    } catch (...) {
      failures[static_cast<std::size_t>(t)] = std::current_exception();
      next = n_blocks;
    }
  };
  std::vector<pooled_thread> pool;
  try {
    for (int t = 1; t < n; ++t) pool.emplace_back([&run, t] { run(t); });
  } catch (...) {
    // Fewer threads: this one takes the rest.
  }
  run(0);
  for (pooled_thread& t : pool) t.join();
  for (const std::exception_ptr& f : failures) {
    if (f) std::rethrow_exception(f);
  }
}

}  // namespace tjmap::junctions
