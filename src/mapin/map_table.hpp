// The map of one orientation map file: per cell the grain number (a whole number
// held as a float) and x, y as read. Sized once per run to the run's grid.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tjmap {

struct map_cell {
  float grain;
  float x;
  float y;
};

class map_table {
 public:
  // Holds rows 1..n_rows and columns 1..n_cols (at least cell (1,1)); the caller
  // keeps both within the run's size limits.
  map_table(std::int32_t n_rows, std::int32_t n_cols);

  // Every cell becomes 0 (grain, x and y), on `threads` threads.
  void clear_map(int threads = 1);

  map_cell& at(std::int32_t j, std::int32_t k) { return cells_[index(j, k)]; }
  const map_cell& at(std::int32_t j, std::int32_t k) const { return cells_[index(j, k)]; }
  // Row j as a contiguous run of columns 1..cols().
  const map_cell* row(std::int32_t j) const { return &cells_[index(j, 1)]; }

  std::int32_t rows() const { return rows_; }
  std::int32_t cols() const { return cols_; }

 private:
  std::size_t index(std::int32_t j, std::int32_t k) const {
    return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(cols_) +
           static_cast<std::size_t>(k - 1);
  }

  struct release_cells {
    void operator()(map_cell* cells) const { std::free(cells); }
  };

  std::int32_t rows_;
  std::int32_t cols_;
  // Zeroed memory from calloc: a large table's pages are not touched (nor made
  // resident) before its cells are first written.
  std::unique_ptr<map_cell[], release_cells> cells_;
};

}  // namespace tjmap
