// The PostScript page of one map: one round dot per drawn cell in its grain's
// colour, then the junction overlay and legends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "params/run_params.hpp"
#include "segments/segment_file.hpp"
#include "textout/page_output.hpp"

namespace tjmap {

// The page's name: the directory part of the map file's name (through its last
// "/"), then "map_", then the file's own name up to its last "." (all of it when
// it has none), then ".ps". scan_001.ang gives map_scan_001.ps.
std::string make_ps_name(std::string_view ang_name);

namespace detail {
class dot_pipeline;
}

// Writes the page of a map while the map is being read: the dots of every row
// that the reader reports complete are formatted and written to the temporary
// page. With no formatting thread, the reader's thread formats each row as it
// reports it; with one, a thread of the writer's own formats the rows and writes
// them; with more, blocks of rows of about
// `block_bytes` of dots are formatted side by side, each into its own buffer, and
// one more thread writes the buffers in row order. The bytes are the same either
// way. A failure of the page is held back until finish (or finish_uncommitted),
// so that an input error met later in the map or the segment file is the one
// reported. Destroyed before the page is committed, it discards the page.
class ps_map_writer {
 public:
  // Blocks of 2 MiB (six rows of a 3000-column map): the writing thread hands
  // over few enough blocks that it seldom waits for a formatting thread to wake,
  // and fresh memory for larger ones costs more than it saves.
  static constexpr std::size_t default_block_bytes = std::size_t{1} << 21;

  ps_map_writer(const std::string& ang_name, const page_layout& layout, const map_table& map,
                const grain_table& grains, int formatting_threads = 1,
                std::size_t block_bytes = default_block_bytes);
  ~ps_map_writer();
  ps_map_writer(const ps_map_writer&) = delete;
  ps_map_writer& operator=(const ps_map_writer&) = delete;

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

  // finish() in two steps: the page complete in its temporary file, then the
  // temporary file renamed into place. Both throw io_error naming the page.
  void finish_uncommitted(const segment_table& segments);
  void commit();

 private:
  const page_layout& layout_;
  const grain_table& grains_;
  std::unique_ptr<page_output> page_;  // none when it could not be created
  std::exception_ptr failure_;         // why it could not be created
  std::unique_ptr<detail::dot_pipeline> dots_;
};

// Appends the segments of the table (plain: all green; matched: red and black
// passes over groups of six, then the legends).
void write_tj_overlay(page_output& page, const page_layout& layout, const segment_table& segments);

}  // namespace tjmap
