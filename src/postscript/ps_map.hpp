// The PostScript page of one map: one round dot per drawn cell in its grain's
// colour, then the junction overlay and legends.
#pragma once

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

// Writes the page of a map already read (all at once, through ps_map_writer); it
// replaces the page named by make_ps_name only when complete. Throws io_error
// naming the page when it cannot be written.
void write_ps_map(const std::string& ang_name, const page_layout& layout, const map_table& map,
                  const grain_table& grains, const segment_table& segments);

// Writes the page of a map while the map is being read, the same bytes as
// write_ps_map: a thread of its own formats the dots of every row that the reader
// reports complete and writes them to the temporary page. A failure of the page is
// held back until finish(), so that an input error met later in the map or the
// segment file is the one reported. Destroyed before finish() succeeds, it
// discards the page.
class ps_map_writer {
 public:
  ps_map_writer(const std::string& ang_name, const page_layout& layout, const map_table& map,
                const grain_table& grains);
  ~ps_map_writer();
  ps_map_writer(const ps_map_writer&) = delete;
  ps_map_writer& operator=(const ps_map_writer&) = delete;

  // Rows 1..rows of the map and grains 1..n_grains are complete.
  void rows_done(std::int32_t rows, std::int32_t n_grains);

  // After the whole map has been read: writes the remaining dots, the overlay and
  // "showpage", and replaces the page. Throws io_error naming the page when it
  // cannot be written.
  void finish(const segment_table& segments);

  // finish() in two steps: the page complete in its temporary file, then the
  // temporary file renamed into place. Both throw io_error naming the page.
  void finish_uncommitted(const segment_table& segments);
  void commit();

 private:
  struct pipeline;
  std::unique_ptr<pipeline> pipeline_;
};

// Appends the segments of the table (plain: all green; matched: red and black
// passes over groups of six, then the legends).
void write_tj_overlay(page_output& page, const page_layout& layout, const segment_table& segments);

}  // namespace tjmap
