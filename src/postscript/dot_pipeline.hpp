// What formats the dots of a page and writes them for ps_map_writer: one thread
// that formats and writes row by row, or blocks of rows formatted on several
// threads and written in order by one more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "params/run_params.hpp"
#include "textout/page_output.hpp"

namespace tjmap::detail {

class dot_pipeline {
 public:
  virtual ~dot_pipeline() = default;  // abandons the dots not yet written, ends the threads
  // Rows 1..rows and grains 1..n_grains are complete; from one thread.
  virtual void rows_done(std::int32_t rows, std::int32_t n_grains) = 0;
  // Returns once no row reported so far is read any more.
  virtual void wait_idle() = 0;
  // The whole map is complete: returns once every dot is written; rethrows the
  // first failure of the page.
  virtual void finish_dots() = 0;
};

// Bytes a page buffers between its writes while the rows are formatted one by one.
inline constexpr std::size_t row_page_buffer = std::size_t{1} << 20;
// The same when whole blocks are written through.
inline constexpr std::size_t block_page_buffer = std::size_t{1} << 16;

// No thread: each row reported is formatted by the caller of rows_done.
std::unique_ptr<dot_pipeline> make_inline_pipeline(page_output& page, const page_layout& layout,
                                                   const map_table& map, const grain_table& grains);

// One thread of its own (or none, when none can be started: finish_dots does the work).
std::unique_ptr<dot_pipeline> make_row_pipeline(page_output& page, const page_layout& layout,
                                                const map_table& map, const grain_table& grains);

// `threads` formatting threads and a writing thread; throws std::system_error when
// they cannot be started.
std::unique_ptr<dot_pipeline> make_block_pipeline(page_output& page, const page_layout& layout,
                                                  const map_table& map, const grain_table& grains,
                                                  int threads, std::size_t block_bytes);

}  // namespace tjmap::detail
