// The dot lines of a page: for every drawn cell the cap, width, colour and dot
// lines, always dot_bytes long, so that the place of every row's dots on the page
// follows from the drawn cells before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "geometry/page_geometry.hpp"
#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "params/run_params.hpp"

namespace tjmap {

inline constexpr std::string_view dot_preamble = "1 setlinecap\n1 setlinewidth\n";
inline constexpr std::string_view dot_start = "newpath ";
inline constexpr std::string_view dot_end = " moveto 0 0 rlineto stroke\n";
inline constexpr std::string_view colour_end = " setrgbcolor\n";
inline constexpr std::size_t colour_line_length = 3 * colour_field.width + colour_end.size();
inline constexpr std::size_t dot_bytes = dot_preamble.size() + colour_line_length +
                                         dot_start.size() + 2 * dot_field.width + dot_end.size();

// What every cell of one grain writes: nothing (phi1 = PHI = 0), or its colour line.
struct grain_style {
  bool skip;
  std::array<char, colour_line_length> colour_line;
};

// styles[g] for grains g = first..last.
void make_grain_styles(grain_style* styles, const grain_table& grains, std::int32_t first,
                       std::int32_t last);

// The dots' page coordinates as last formatted, by the bits of the map's value:
// a row's cells mostly share their y, a column's their x, and a value formatted
// once is copied. Any entry holds the text of its bits, so a cache serves any
// rows of one page, in any order.
class dot_coordinate_cache {
 public:
  explicit dot_coordinate_cache(std::int32_t n_cols)
      : x_(static_cast<std::size_t>(n_cols > 0 ? n_cols : 0)) {}

  // The field of page_x(x) for a cell of column k (0-based), and of page_y(y).
  void put_x(char* out, const page_layout& layout, std::int32_t k, float x);
  void put_y(char* out, const page_layout& layout, float y);

 private:
  struct entry {
    std::uint32_t bits = 0;
    bool known = false;
    std::array<char, dot_field.width> text;
  };
  std::vector<entry> x_;  // by column
  entry y_;
};

// The dots of map row j, in column order, from `out` on (room for n_cols dots
// needed); returns their end. styles[g] holds every grain of the row.
char* put_row_dots(char* out, const page_layout& layout, const map_table& map,
                   const grain_style* styles, std::int32_t j, dot_coordinate_cache& cache);

}  // namespace tjmap
