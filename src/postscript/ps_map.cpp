#include "postscript/ps_map.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "postscript/ipf_colour.hpp"
#include "textio/fixed_format.hpp"

namespace tjmap {

namespace {

constexpr std::string_view dot_preamble = "1 setlinecap\n1 setlinewidth\n";
constexpr std::string_view dot_start = "newpath ";
constexpr std::string_view dot_end = " moveto 0 0 rlineto stroke\n";
constexpr std::string_view colour_end = " setrgbcolor\n";
constexpr std::size_t colour_line_length = 3 * 7 + colour_end.size();
constexpr std::size_t dot_bytes =
    dot_preamble.size() + colour_line_length + dot_start.size() + 2 * 9 + dot_end.size();

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A map or segment coordinate on the page: the product first, then the offset.
float page_coordinate(float value, float scale, std::int32_t offset) {
  const float scaled = value * scale;
  return scaled + static_cast<float>(offset);
}

// What every cell of one grain writes: nothing (phi1 = PHI = 0), or its colour line.
struct grain_style {
  bool skip;
  std::array<char, colour_line_length> colour_line;
};

std::vector<grain_style> grain_styles(const grain_table& grains) {
  std::vector<grain_style> styles(static_cast<std::size_t>(grains.n_grains()) + 1);
  for (std::int32_t g = 1; g <= grains.n_grains(); ++g) {
    const orient::euler_triple& e = grains.angles(g);
    grain_style& style = styles[static_cast<std::size_t>(g)];
    style.skip = e.PHI == 0.0f && e.phi1 == 0.0f;
    if (style.skip) continue;
    float red = 0;
    float green = 0;
    float blue = 0;
    ipf_colour(e, red, green, blue);
    char* p = style.colour_line.data();
    put_fixed(p, red, 7, 3);
    put_fixed(p + 7, green, 7, 3);
    put_fixed(p + 14, blue, 7, 3);
    put(p + 21, colour_end);
  }
  return styles;
}

// "x y<suffix>" with both numbers in eight columns and two decimals.
void write_point_line(page_output& page, float x, float y, std::string_view suffix) {
  char* p = page.reserve(16 + suffix.size());
  put_fixed(p, x, 8, 2);
  put_fixed(p + 8, y, 8, 2);
  page.advance(put(p + 16, suffix));
}

void write_segment(page_output& page, const run_params& params, const segment_row& row,
                   std::string_view colour_line) {
  const auto& c = row.column;
  write_point_line(page, page_coordinate(c[6], params.x_scale, params.x_offset),
                   page_coordinate(c[7], params.y_scale, params.y_offset), " newpath moveto\n");
  write_point_line(page, page_coordinate(c[8], params.x_scale, params.x_offset),
                   page_coordinate(c[9], params.y_scale, params.y_offset), " lineto\n");
  page.write(colour_line);
  page.write("stroke\n");
}

}  // namespace

std::string make_ps_name(std::string_view ang_name) {
  const std::size_t slash = ang_name.rfind('/');
  const std::size_t own_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view own = ang_name.substr(own_start);
  const std::size_t dot = own.rfind('.');
  if (dot != std::string_view::npos) own = own.substr(0, dot);
  std::string name(ang_name.substr(0, own_start));
  name += "map_";
  name += own;
  name += ".ps";
  return name;
}

void write_tj_overlay(page_output& page, const run_params& params, const segment_table& segments,
                      std::int32_t n_segments) {
  if (params.tj_mode == 0) {
    for (std::int32_t i = 1; i <= n_segments; ++i) {
      write_segment(page, params, segments.row(i), "0 setgray\n0 1 0 setrgbcolor\n");
    }
    return;
  }
  const std::int32_t groups = n_segments / 6;
  page.write("1.0 setlinewidth \n");
  for (std::int32_t g = 0; g < groups; ++g) {
    for (std::int32_t p = 4; p <= 6; ++p) {
      write_segment(page, params, segments.row(6 * g + p), "1 0 0 setrgbcolor\n");
    }
  }
  page.write("1.2 setlinewidth \n");
  for (std::int32_t g = 0; g < groups; ++g) {
    for (std::int32_t p = 1; p <= 3; ++p) {
      write_segment(page, params, segments.row(6 * g + p), "0 setgray\n");
    }
  }
  page.write("0.1 setlinewidth \n");
  page.write("/Helvetica 12 selectfont\n");
  page.write("1 0 0 setrgbcolor\n");
  const float x = static_cast<float>(params.x_offset) + 10.0f;
  const float height = static_cast<float>(params.n_rows) * params.y_step;
  const float y = height * params.y_scale + static_cast<float>(params.y_offset);
  write_point_line(page, x, y + 32.0f, " moveto\n");
  page.write("(bottom layer TJs) show\n");
  page.write("0 setgray\n");
  write_point_line(page, x, y + 17.0f, " moveto\n");
  page.write("(top layer TJs  ) show\n");
}

void write_ps_map(const std::string& ang_name, const run_params& params, const map_table& map,
                  const grain_table& grains, const segment_table& segments,
                  std::int32_t n_segments) {
  page_output page(make_ps_name(ang_name));
  const std::vector<grain_style> styles = grain_styles(grains);
  page.write("%!PS\n");
  for (std::int32_t j = 1; j <= params.n_rows; ++j) {
    const map_cell* row = map.row(j);
    for (std::int32_t k = 0; k < params.n_cols_even; ++k) {
      const map_cell& cell = row[k];
      const grain_style& style = styles[static_cast<std::size_t>(cell.grain)];
      if (style.skip) continue;
      char* p = page.reserve(dot_bytes);
      p = put(p, dot_preamble);
      p = put(p, {style.colour_line.data(), colour_line_length});
      p = put(p, dot_start);
      put_fixed(p, page_coordinate(cell.x, params.x_scale, params.x_offset), 9, 3);
      put_fixed(p + 9, page_coordinate(cell.y, params.y_scale, params.y_offset), 9, 3);
      page.advance(put(p + 18, dot_end));
    }
  }
  write_tj_overlay(page, params, segments, n_segments);
  page.write("showpage\n");
  page.commit();
}

}  // namespace tjmap
