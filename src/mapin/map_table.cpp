#include "mapin/map_table.hpp"

#include <algorithm>
#include <new>
#include <system_error>
#include <vector>

#include "parallel/thread_pool.hpp"

namespace tjmap {

namespace {

std::size_t cell_count(std::int32_t rows, std::int32_t cols) {
  return static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
}

}  // namespace

map_table::map_table(std::int32_t n_rows, std::int32_t n_cols)
    : rows_(std::max(n_rows, 1)), cols_(std::max(n_cols, 1)) {
  cells_.reset(static_cast<map_cell*>(std::calloc(cell_count(rows_, cols_), sizeof(map_cell))));
  if (!cells_) throw std::bad_alloc();
}

void map_table::clear_map(int threads) {
  map_cell* const cells = cells_.get();
  const std::size_t n = cell_count(rows_, cols_);
  const auto clear = [cells, n](std::size_t part, std::size_t parts) {
    std::fill(cells + n / parts * part, cells + (part + 1 == parts ? n : n / parts * (part + 1)),
              map_cell{0.0f, 0.0f, 0.0f});
  };
  // Parts of a large table are cleared side by side (which also makes its pages
  // resident side by side); what no thread can be started for is cleared here.
  constexpr int max_parts = 16;
  const std::size_t parts = threads > 1 && n >= (std::size_t{1} << 20)
                                ? static_cast<std::size_t>(std::min(threads, max_parts))
                                : 1;
  std::vector<pooled_thread> helpers;
  std::size_t started = 1;
  try {
    for (; started < parts; ++started) {
      helpers.emplace_back([&clear, started, parts] { clear(started, parts); });
    }
  } catch (const std::system_error&) {
  }
  clear(0, parts);
  for (std::size_t part = started; part < parts; ++part) clear(part, parts);
  for (auto& helper : helpers) helper.join();
}

}  // namespace tjmap
