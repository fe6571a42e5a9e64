// Test helper: the page of a map already read, written at once.
#pragma once

#include <string>

#include "postscript/ps_map.hpp"

namespace tjmap::testing {

// Writes the page of a complete map through ps_map_writer with one formatting
// thread; it replaces the page named by make_ps_name only when complete. Throws
// io_error naming the page when it cannot be written.
inline void write_ps_map(const std::string& ang_name, const page_layout& layout,
                         const map_table& map, const grain_table& grains,
                         const segment_table& segments) {
  ps_map_writer page(ang_name, layout, map, grains);
  page.finish(segments);
}

}  // namespace tjmap::testing
