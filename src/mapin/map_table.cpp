#include "mapin/map_table.hpp"

#include <algorithm>

namespace tjmap {

map_table::map_table(std::int32_t n_rows, std::int32_t n_cols)
    : rows_(std::max(n_rows, 1)),
      cols_(std::max(n_cols, 1)),
      cells_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_)) {}

void map_table::clear_map() {
  std::fill(cells_.begin(), cells_.end(), map_cell{0.0f, 0.0f, 0.0f});
}

}  // namespace tjmap
