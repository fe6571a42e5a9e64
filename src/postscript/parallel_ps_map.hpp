// Writing the page of a map while it is read, with the dots formatted on several
// threads: the same bytes, temporary file and error precedence as ps_map_writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "params/run_params.hpp"
#include "segments/segment_file.hpp"

namespace tjmap {

// Rows are formatted in blocks side by side, each block into its own buffer, and
// one writing thread writes the buffers in row order. A failure of the page is
// held back until finish(). Destroyed before finish() succeeds, it discards the
// page.
class parallel_ps_map_writer {
 public:
  // `threads` formatting threads; blocks of about `block_bytes` of dots.
  parallel_ps_map_writer(const std::string& ang_name, const page_layout& layout,
                         const map_table& map, const grain_table& grains, int threads,
                         std::size_t block_bytes = 1024 * 1024);
  ~parallel_ps_map_writer();
  parallel_ps_map_writer(const parallel_ps_map_writer&) = delete;
  parallel_ps_map_writer& operator=(const parallel_ps_map_writer&) = delete;

  // Rows 1..rows of the map and grains 1..n_grains are complete. Called from one
  // thread (the reader's).
  void rows_done(std::int32_t rows, std::int32_t n_grains);

  // Returns once every row reported so far is formatted: the map rows reported
  // are not read any more.
  void wait_idle();

  // After the whole map has been read: writes the remaining dots, the overlay and
  // "showpage", and replaces the page. Throws io_error naming the page when it
  // cannot be written.
  void finish(const segment_table& segments);

 private:
  struct pipeline;
  std::unique_ptr<pipeline> pipeline_;
};

}  // namespace tjmap
