// The figure's parts on their own: colours as the page prints them, the map
// image, the colour key's geometry, the scale bar's length, the command line
// and the file names.
#include <gtest/gtest.h>

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "figure/colour_key.hpp"
#include "figure/figure_drawing.hpp"
#include "figure/figure_files.hpp"
#include "figure/figure_options.hpp"
#include "figure/map_raster.hpp"
#include "figure/page_colour.hpp"
#include "orient/laue.hpp"

namespace tjmap {
namespace {

// Exercises the figure code in memory, without files or the finished program, against results that
// can be worked out by hand. The raster tests give points to a builder, call finish, and mostly
// read the image back through picture, which works because pixel puts its number in the blue byte
// that picture turns into a letter. The command line tests mostly go through parse_ok and
// parse_error, which differ in whether a refusal is a failure or the result. The key tests measure
// or draw real text with cairo, so those that do so end by releasing the font caches of cairo and
// fontconfig.
constexpr float pi = 3.1415927f;

// The value is first rounded to three decimals, as it would be printed, and only then scaled by
// 255. So 0.0469 counts as 0.047 and gives 11.985, hence 12, while 0.001 gives 0.255, hence 0.
TEST(page_colour, component_is_the_printed_field_rounded_to_eight_bits) {
  const struct {
    float value;
    int byte;
  } cases[] = {
      {0.0f, 0},      {1.0f, 255},   {0.047f, 12},  // 11.985
      {0.0469f, 12},                                // prints 0.047
      {0.0464f, 12},                                // prints 0.046: 11.73
      {0.002f, 1},    {0.001f, 0},                  // 0.51 and 0.255
      {0.5f, 128},                                  // 127.5 rounds up
      {0.9996f, 255},                               // prints 1.000
      {-0.0f, 0},     {-0.0001f, 0},                // prints -0.000
  };
  for (const auto& c : cases) {
    // No case expects 7, so a call that returns true without writing the byte is caught.
    std::uint8_t byte = 7;
    EXPECT_TRUE(page_component_byte(c.value, byte)) << c.value;
    EXPECT_EQ(byte, c.byte) << c.value;
  }
  std::uint8_t byte = 0;
  // NaN and infinity have no byte; the return value alone reports that, and the byte is not looked
  // at afterwards.
  EXPECT_FALSE(page_component_byte(std::nanf(""), byte));
  EXPECT_FALSE(page_component_byte(INFINITY, byte));
}

TEST(page_colour, of_the_three_corner_directions) {
  const struct {
    orient::euler_triple angles;
    rgb8 colour;
  } cases[] = {
      {{0.5f, 0, 0}, {255, 0, 0}},             // [001]
      {{0, pi / 4, 0}, {12, 255, 0}},          // [011]: 0.047 1.000 0.000
      {{0, 0.9553166f, pi / 4}, {0, 0, 255}},  // [111]
      {{0, 0.4636476f, 0}, {255, 227, 0}},     // [012]: 1.000 0.889 0.000
  };
  for (const auto& c : cases) {
    rgb8 colour{};
    EXPECT_TRUE(page_colour(c.angles, colour));
    EXPECT_EQ(colour, c.colour) << int{colour.red} << " " << int{colour.green} << " "
                                << int{colour.blue};
  }
  rgb8 colour{};
  // One angle that is NaN is enough for the whole colour to be refused.
  EXPECT_FALSE(page_colour({0, std::nanf(""), 0}, colour));
}

// The image of a builder, as rows of characters: '.' transparent, else the
// pixel's blue byte as a letter ('a' + blue).
std::vector<std::string> picture(const map_raster& raster) {
  std::vector<std::string> rows;
  for (int r = 0; r < raster.height; ++r) {
    std::string row;
    for (int c = 0; c < raster.width; ++c) {
      // Pixels are stored row by row from the top, so row 1, column 2 of an image three wide is
      // element 5.
      const std::uint32_t p = raster.pixels[static_cast<std::size_t>(r * raster.width + c)];
      // The top byte is alpha and the lowest is blue. Blue values from 0 to 25 give the letters a
      // to z, so tests that compare pictures have to stay within that range.
      row += (p >> 24) == 0 ? '.' : static_cast<char>('a' + (p & 0xFF));
    }
    rows.push_back(row);
  }
  return rows;
}

// Red and green stay 0 and alpha is full, so picture shows pixel(0) as 'a' and never as the '.' of
// a transparent cell.
std::uint32_t pixel(int n) {
  return opaque_pixel(0, 0, static_cast<std::uint8_t>(n));
}

TEST(map_raster, places_sqr_points_by_their_own_x_and_y) {
  // The braces hold the HEX flag, the x step and the y step; the last argument is y_up. With an x
  // step of 0.5, x = 1.0 falls in column 2.
  map_raster_builder b({false, 0.5, 1.0}, false);
  // Rows come first, then columns.
  b.expect(2, 3);
  // Row 2 comes first in the file; every point still lands in its cell.
  b.paint(0.0f, 1.0f, pixel(3));
  b.paint(0.5f, 1.0f, pixel(4));
  b.paint(1.0f, 1.0f, pixel(5));
  b.paint(0.0f, 0.0f, pixel(0));
  b.paint(0.5f, 0.0f, pixel(1));
  // The cell belongs to the map but gets no colour, so it stays transparent and the raster as a
  // whole is not opaque.
  b.leave_empty(1.0f, 0.0f);
  const map_raster r = b.finish(0);
  EXPECT_EQ(picture(r), (std::vector<std::string>{"ab.", "def"}));
  EXPECT_FALSE(r.opaque);
  // Points are the centres of their cells, so the image starts half a step before the first one:
  // 0.5 / 2 to the left and 1.0 / 2 above. The extents count whole cells, 3 x 0.5 and 2 x 1.0.
  EXPECT_DOUBLE_EQ(r.left, -0.25);
  EXPECT_DOUBLE_EQ(r.top, -0.5);
  EXPECT_DOUBLE_EQ(r.map_width(), 1.5);
  EXPECT_DOUBLE_EQ(r.map_height(), 2.0);
}

TEST(map_raster, y_up_puts_the_largest_y_at_the_top) {
  // There is no call of expect here: the builder finds the size from the points alone.
  map_raster_builder b({false, 1.0, 1.0}, true);
  b.paint(0, 0, pixel(0));
  b.paint(0, 1, pixel(1));
  b.paint(0, 2, pixel(2));
  const map_raster r = b.finish(0);
  EXPECT_EQ(picture(r), (std::vector<std::string>{"c", "b", "a"}));
  // With y up the top edge is the largest y plus half a step, 2 + 0.5, rather than the smallest y
  // minus half a step.
  EXPECT_DOUBLE_EQ(r.top, 2.5);
  EXPECT_TRUE(r.y_up);
}

// A HEX cell is drawn two pixels wide, each half a step, so that a shifted row can start one pixel
// later. The point at x = 0.5 covers pixels 1 and 2, and two points a row need 2 x 2 + 1 = 5
// pixels, with one left transparent at one end of each row.
TEST(map_raster, hex_rows_keep_their_half_step_offset) {
  map_raster_builder b({true, 1.0, 0.866}, false);
  b.expect(3, 2);
  b.paint(0.0f, 0.0f, pixel(0));
  b.paint(1.0f, 0.0f, pixel(1));
  b.paint(0.5f, 0.866f, pixel(2));
  b.paint(1.5f, 0.866f, pixel(3));
  b.paint(0.0f, 1.732f, pixel(4));
  b.paint(1.0f, 1.732f, pixel(5));
  const map_raster r = b.finish(0);
  EXPECT_EQ(picture(r), (std::vector<std::string>{"aabb.", ".ccdd", "eeff."}));
  EXPECT_DOUBLE_EQ(r.pixel_width, 0.5);
  EXPECT_DOUBLE_EQ(r.left, -0.5);  // a cell reaches half a step left of its point
}

// Folding stores one pixel per point and a shift per row instead of two pixels per point. That
// loses nothing only if no cell is transparent and the points of a row share one offset; the
// variants below break one condition at a time.
TEST(map_raster, hex_rows_fold_to_one_pixel_per_point_when_every_cell_is_drawn) {
  // Builds a 3 x 2 HEX map whose flags each spoil one thing: skip_one leaves the first cell of the
  // middle row without colour, and shift_one_point moves that row's second point from x = 1.5 to
  // 2.0, a whole step where its neighbour at 0.5 sits on a half.
  const auto hex_map = [](bool skip_one, bool shift_one_point) {
    map_raster_builder b({true, 1.0, 0.866}, false);
    b.paint(0.0f, 0.0f, pixel(0));
    b.paint(1.0f, 0.0f, pixel(1));
    if (skip_one) {
      b.leave_empty(0.5f, 0.866f);
    } else {
      b.paint(0.5f, 0.866f, pixel(2));
    }
    // A point of row 2 off the row's half-step offset mixes the row's offsets.
    b.paint(shift_one_point ? 2.0f : 1.5f, 0.866f, pixel(3));
    b.paint(0.0f, 1.732f, pixel(4));
    b.paint(1.0f, 1.732f, pixel(5));
    return b;
  };
  map_raster_builder full = hex_map(false, false);
  const map_raster raster = full.finish(0);
  // 1 marks a row whose points lie half a step to the right; the fold hands the same values on as
  // its shift.
  EXPECT_EQ(raster.row_shift, (std::vector<std::uint8_t>{0, 1, 0}));
  const std::optional<folded_raster> folded = fold_hex_rows(raster);
  // The lines below dereference the result, so the test has to stop here if there is none.
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->width, 2);
  EXPECT_EQ(folded->height, 3);
  EXPECT_EQ(folded->shift, (std::vector<std::uint8_t>{0, 1, 0}));
  EXPECT_EQ(folded->pixels, (std::vector<std::uint32_t>{pixel(0), pixel(1), pixel(2), pixel(3),
                                                        pixel(4), pixel(5)}));

  map_raster_builder mixed = hex_map(false, true);
  EXPECT_FALSE(fold_hex_rows(mixed.finish(0)));
  map_raster_builder skipped = hex_map(true, false);
  EXPECT_FALSE(fold_hex_rows(skipped.finish(0)));  // a transparent cell
  map_raster_builder on_grey = hex_map(true, false);
  // The same skipped cell no longer prevents folding, since finish fills it with the background
  // and nothing transparent is left.
  const std::optional<folded_raster> grey = fold_hex_rows(on_grey.finish(pixel(25)));
  ASSERT_TRUE(grey);
  // Element 2 is the first cell of the second row (1 x 2 + 0), the one that was skipped.
  EXPECT_EQ(grey->pixels[2], pixel(25));
  map_raster_builder sqr({false, 1.0, 1.0}, false);
  sqr.paint(0, 0, pixel(0));
  // A SQR map already has one pixel per point, so there is nothing to fold, even with every cell
  // drawn.
  EXPECT_FALSE(fold_hex_rows(sqr.finish(0)));
}

TEST(map_raster, later_points_paint_over_and_the_background_fills_the_rest) {
  map_raster_builder b({false, 1.0, 1.0}, false);
  b.paint(0, 0, pixel(1));
  b.paint(0, 0, pixel(2));
  // An empty point still widens the image: without it the map would be one cell wide and show no
  // background.
  b.leave_empty(1, 0);
  b.paint(NAN, 0, pixel(3));       // passed over
  b.paint(5, INFINITY, pixel(3));  // passed over
  const map_raster r = b.finish(opaque_pixel(0, 0, 25));
  // The width of two also shows that the point at x = 5 with an infinite y did not grow the image,
  // although its x is finite.
  EXPECT_EQ(picture(r), (std::vector<std::string>{"cz"}));
  EXPECT_TRUE(r.opaque);
}

TEST(map_raster, grows_when_points_lie_outside_the_expected_grid) {
  map_raster_builder b({false, 1.0, 1.0}, false);
  // The expected size is a hint and not a limit: the points below need 4 rows and 41 columns.
  b.expect(1, 1);
  b.paint(3, 3, pixel(0));
  b.paint(0, 0, pixel(1));   // up and to the left of the first point
  b.paint(40, 1, pixel(2));  // far to the right
  const map_raster r = b.finish(0);
  // Columns run from x = 0 to 40 and rows from y = 0 to 3, both ends included.
  EXPECT_EQ(r.width, 41);
  EXPECT_EQ(r.height, 4);
  // The first index is the row, the second the column. All three points are looked up because
  // growing moves cells painted earlier: the first point ends up in row 3, column 3.
  EXPECT_EQ(picture(r)[0][0], 'b');
  EXPECT_EQ(picture(r)[3][3], 'a');
  EXPECT_EQ(picture(r)[1][40], 'c');
  EXPECT_DOUBLE_EQ(r.left, -0.5);
}

TEST(map_raster, refuses_steps_and_spans_it_cannot_draw) {
  // A step has to be a positive number, and the constructor checks this before any point is
  // placed.
  EXPECT_THROW(map_raster_builder({false, 0.0, 1.0}, false), std::invalid_argument);
  EXPECT_THROW(map_raster_builder({false, 1.0, -1.0}, false), std::invalid_argument);
  EXPECT_THROW(map_raster_builder({false, std::nan(""), 1.0}, false), std::invalid_argument);
  map_raster_builder b({false, 1.0, 1.0}, false);
  b.paint(0, 0, pixel(0));
  // One row of 20001 cells is small in total, so this is a limit on the length of a side.
  EXPECT_THROW(b.paint(20000, 0, pixel(0)), std::length_error);
  map_raster_builder c({false, 1.0, 1.0}, false);
  c.paint(0, 0, pixel(0));
  // A side of 8001 cells is still accepted. The next point would make the image 8001 x 8001, so
  // there it is the total number of cells that is refused.
  c.paint(8000, 0, pixel(0));
  EXPECT_THROW(c.paint(0, 8000, pixel(0)), std::length_error);  // 64 million cells
}

// A line is {x0, y0, x1, y1} counted in pixel edges, so {1, 0, 1, 3} runs down between columns 0
// and 1 across three rows. Edges in a row are joined into one line, and the comparison also fixes
// the order: vertical lines come before horizontal ones. A grain list that does not fit width x
// height gives no lines.
TEST(grain_boundaries, run_along_the_pixel_edges_between_different_grains_only) {
  struct boundary_case {
    const char* what;
    int width, height;
    std::vector<std::uint32_t> grains;
    std::vector<boundary_line> lines;
  };
  const std::vector<boundary_case> cases = {
      {"one grain", 2, 2, {1, 1, 1, 1}, {}},
      {"two columns", 2, 3, {1, 2, 1, 2, 1, 2}, {{1, 0, 1, 3}}},
      {"two rows", 3, 2, {1, 1, 1, 2, 2, 2}, {{0, 1, 3, 1}}},
      // The corner of grain 2 in the lower right: one vertical and one horizontal run.
      {"a corner", 3, 3, {1, 1, 1, 1, 2, 2, 1, 2, 2}, {{1, 1, 1, 3}, {1, 1, 3, 1}}},
      // A pixel of no grain (0) borders nothing; the runs stop beside it.
      {"no grain", 2, 3, {1, 2, 0, 2, 1, 2}, {{1, 0, 1, 1}, {1, 2, 1, 3}}},
      {"empty", 0, 0, {}, {}},
      {"sizes that disagree", 2, 2, {1, 2, 1}, {}},
  };
  for (const boundary_case& c : cases) {
    EXPECT_EQ(grain_boundaries(c.grains, c.width, c.height), c.lines) << c.what;
  }
}

TEST(colour_key, corners_project_where_the_triangle_has_them) {
  // The key is a stereographic projection, which divides by 1 + z: [011] lands at 0.7071 / 1.7071
  // = 0.4142, and [111] at 0.5774 / 1.5774 = 0.3660 on both axes.
  EXPECT_NEAR(key_011().x, std::sqrt(2.0) - 1, 1e-12);
  EXPECT_NEAR(key_011().y, 0, 1e-12);
  EXPECT_NEAR(key_111().x, (std::sqrt(3.0) - 1) / 2, 1e-12);
  EXPECT_NEAR(key_111().y, key_111().x, 1e-12);
  const std::vector<key_point> outline = key_outline(16);
  // The 16 segments of the curved edge have 17 points, from [011] at index 1 to [111] at the end,
  // and one more point comes before them. Index 9 is therefore the middle of the curve.
  ASSERT_EQ(outline.size(), 18u);
  EXPECT_NEAR(outline[1].x, key_011().x, 1e-12);
  EXPECT_NEAR(outline.back().x, key_111().x, 1e-12);
  EXPECT_NEAR(outline.back().y, key_111().y, 1e-12);
  // The curved edge bulges outwards: its middle lies beyond the chord.
  const key_point mid = outline[9];
  // The x of the straight line between the two corners at the height of mid; since [011] has y =
  // 0, mid.y / key_111().y is the fraction of the way along it.
  const double chord_x = key_011().x + (key_111().x - key_011().x) * (mid.y / key_111().y);
  EXPECT_GT(mid.x, chord_x);
}

TEST(colour_key, corner_colours_are_the_page_colours_of_the_corner_directions) {
  EXPECT_EQ(key_colour_at(key_001), (rgb8{255, 0, 0}));
  EXPECT_EQ(key_colour_at(key_011()), (rgb8{12, 255, 0}));
  EXPECT_EQ(key_colour_at(key_111()), (rgb8{0, 0, 255}));
  // Across the straight edge y = 0 the colours mirror.
  EXPECT_EQ(key_colour_at({0.2, 0.05}), key_colour_at({0.2, -0.05}));
}

TEST(scale_bar, length_is_one_two_or_five_times_a_power_of_ten) {
  // The cases fit a choice by ratio rather than by difference: 7.0 and 7.2 lie on either side of
  // sqrt(5 x 10) = 7.07 and go to 5 and 10, and 3.3 goes to 5 because it is above sqrt(2 x 5) =
  // 3.16. Zero stays zero.
  const struct {
    double fifth;
    double length;
  } cases[] = {{14, 10},  {16, 20},   {3.3, 5}, {0.07, 0.05}, {7.0, 5},
               {7.2, 10}, {600, 500}, {1, 1},   {0, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(nice_length(c.fifth), c.length) << c.fifth;
  EXPECT_EQ(scale_label(10, "\xC2\xB5m"), "10 \xC2\xB5m");
  EXPECT_EQ(scale_label(0.5, "mm"), "0.5 mm");
  // Without a unit there is no trailing space either.
  EXPECT_EQ(scale_label(200, ""), "200");
}

// The program name goes in first because the parser takes its arguments in the form main gets
// them; args is a copy, so the caller's list is unchanged. The message reads error->what only when
// the check fails, that is, when there is an error to read.
figure_options parse_ok(std::vector<const char*> args) {
  args.insert(args.begin(), "tjmap-figure");
  figure_options options;
  const auto error = parse_figure_options(static_cast<int>(args.size()), args.data(), options);
  EXPECT_FALSE(error) << error->what;
  return options;
}

// The fallback text makes a command line that is wrongly accepted show up as a plain mismatch in
// the comparison.
std::string parse_error(std::vector<const char*> args) {
  args.insert(args.begin(), "tjmap-figure");
  figure_options options;
  const auto error = parse_figure_options(static_cast<int>(args.size()), args.data(), options);
  return error ? error->what : "(no error)";
}

// Values are given both as the next argument and after '=', and a value may begin with a dash, as
// -0.5 does after --min-ci.
TEST(figure_options, read_every_option) {
  const figure_options o = parse_ok({"--format",    "png,svg,png", "--width=85mm",
                                     "--dpi",       "150",         "--all-points",
                                     "--min-ci",    "-0.5",        "--min-iq=40",
                                     "--phase-map", "--direction", "x",
                                     "--key",       "balanced",    "--background",
                                     "#102030",     "--halo",      "--no-key",
                                     "--scale-bar", "20",          "--units",
                                     "nm",          "--title",     "",
                                     "--y-up",      "--font-size", "9",
                                     "3",           "5-7"});
  // A format named twice is kept once, at its first place.
  EXPECT_EQ(o.formats, (std::vector<figure_format>{figure_format::png, figure_format::svg}));
  // Widths are kept in points, 72 to an inch of 25.4 mm, so 85mm becomes about 240.94.
  EXPECT_DOUBLE_EQ(o.map_width, 85 * 72 / 25.4);
  EXPECT_DOUBLE_EQ(o.dpi, 150);
  EXPECT_TRUE(o.all_points);
  EXPECT_EQ(o.min_ci, -0.5f);
  EXPECT_EQ(o.min_iq, 40.0f);
  EXPECT_TRUE(o.phase_map);
  EXPECT_EQ(o.direction, sample_axis::x);
  EXPECT_EQ(o.key_colours, key_style::balanced);
  EXPECT_EQ(parse_ok({"--key=page"}).key_colours, key_style::page);
  EXPECT_EQ(parse_ok({}).key_colours, key_style::page);
  EXPECT_EQ(o.background, (rgb8{0x10, 0x20, 0x30}));
  EXPECT_TRUE(o.halo);
  EXPECT_FALSE(o.key);
  EXPECT_EQ(o.scale_bar, 20.0);
  EXPECT_EQ(o.units, "nm");
  EXPECT_EQ(o.title, "");
  EXPECT_TRUE(o.y_up);
  EXPECT_DOUBLE_EQ(o.font_size, 9);
  // Single numbers and ranges go into one list in the order given, and 5-7 includes both ends.
  EXPECT_EQ(o.file_numbers, (std::vector<std::int32_t>{3, 5, 6, 7}));

  const figure_options d = parse_ok({});
  EXPECT_EQ(d.formats, (std::vector<figure_format>{figure_format::pdf}));
  EXPECT_FALSE(d.title);
  EXPECT_FALSE(d.background);
  EXPECT_FALSE(d.y_up);
  EXPECT_FALSE(d.all_points);
  // The CI limit has a default of 0, whereas the IQ limit is unset until it is asked for.
  EXPECT_EQ(d.min_ci, 0.0f);
  EXPECT_FALSE(d.min_iq);
  EXPECT_FALSE(d.phase_map);
  EXPECT_EQ(d.direction, sample_axis::z);
  // --not-indexed, once needed to leave the markers out, is the default now.
  EXPECT_FALSE(parse_ok({"--all-points", "--not-indexed"}).all_points);
}

// A bare number means millimetres. The refused texts have no number, are not above zero, use an
// unknown unit, put a space before the unit or are not finite.
TEST(figure_options, lengths_in_millimetres_points_and_inches) {
  const struct {
    const char* text;
    double points;
  } cases[] = {{"100", 100 * 72 / 25.4},
               {"85mm", 85 * 72 / 25.4},
               {"8.5cm", 85 * 72 / 25.4},
               {"240pt", 240},
               {"2in", 144}};
  for (const auto& c : cases) EXPECT_NEAR(*parse_length(c.text), c.points, 1e-9) << c.text;
  for (const char* bad : {"", "mm", "-3mm", "0", "3km", "3 mm", "nan"}) {
    EXPECT_FALSE(parse_length(bad)) << bad;
  }
}

// Both ends of each range are accepted; values just beyond several of them, such as 9 and 4801 for
// --dpi, are in refuse_bad_command_lines.
TEST(figure_options, take_sizes_at_the_ends_of_their_ranges) {
  EXPECT_NEAR(parse_ok({"--width", "1000mm"}).map_width, 1000 * 72 / 25.4, 1e-9);
  EXPECT_EQ(parse_ok({"--width", "1pt"}).map_width, 1);
  EXPECT_EQ(parse_ok({"--font-size", "1"}).font_size, 1);
  EXPECT_EQ(parse_ok({"--font-size", "72"}).font_size, 72);
  EXPECT_EQ(parse_ok({"--dpi", "10"}).dpi, 10);
  EXPECT_EQ(parse_ok({"--dpi", "4800"}).dpi, 4800);
  EXPECT_EQ(parse_ok({"--scale-bar", "1e9"}).scale_bar, 1e9);
  EXPECT_EQ(parse_ok({"--scale-bar", "0"}).scale_bar, 0);
}

// Titles and units come from file names and options; cairo draws UTF-8 only.
TEST(figure_text, shows_bytes_that_are_not_utf8_as_hex) {
  // Each byte of a malformed sequence is written out on its own, while valid text around it stays
  // as it is. ED A0 80 would decode to U+D800 and F4 90 80 80 to U+110000, and neither is a
  // character UTF-8 may encode.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"scan_001.ang", "scan_001.ang"},
      {"\xC2\xB5m", "\xC2\xB5m"},                                          // µm
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},  // € and an emoji
      {"scan\xFF_001.ang", "scan\\xFF_001.ang"},
      {"caf\xE9", "caf\\xE9"},                       // Latin-1
      {"\xC2", "\\xC2"},                             // cut short
      {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xE2\x82", "\\xE2\\x82"},                    // three bytes cut at two
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_shown(c.text), c.shown) << c.text;
}

// Whole messages are compared, so rewording one in the parser means changing it here too. Where a
// value is refused, the message quotes it exactly as typed.
TEST(figure_options, refuse_bad_command_lines) {
  const struct {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{"--format", "pdf,gif"},
       "--format 'pdf,gif': expected a comma-separated list of pdf, png, svg, eps"},
      {{"--width", "wide"},
       "--width 'wide': expected a length from 1pt to 1000mm, such as 85mm or 240pt"},
      // Sizes beyond their sane range would draw degenerate figures.
      {{"--width", "1e9mm"},
       "--width '1e9mm': expected a length from 1pt to 1000mm, such as 85mm or 240pt"},
      {{"--width", "1e308"},
       "--width '1e308': expected a length from 1pt to 1000mm, such as 85mm or 240pt"},
      {{"--width", "1001mm"},
       "--width '1001mm': expected a length from 1pt to 1000mm, such as 85mm or 240pt"},
      {{"--width", "0.5pt"},
       "--width '0.5pt': expected a length from 1pt to 1000mm, such as 85mm or 240pt"},
      {{"--font-size", "1e6"}, "--font-size '1e6': expected a size from 1 to 72 points"},
      {{"--font-size", "0.5"}, "--font-size '0.5': expected a size from 1 to 72 points"},
      {{"--font-size", "0"}, "--font-size '0': expected a size from 1 to 72 points"},
      {{"--dpi", "0"}, "--dpi '0': expected a resolution from 10 to 4800"},
      {{"--dpi", "9"}, "--dpi '9': expected a resolution from 10 to 4800"},
      {{"--dpi", "4801"}, "--dpi '4801': expected a resolution from 10 to 4800"},
      {{"--background", "red"}, "--background 'red': expected #rrggbb, white, black or grey"},
      {{"--scale-bar", "-1"},
       "--scale-bar '-1': expected a length in map units up to 1e9 (0: no bar)"},
      {{"--scale-bar", "1e308"},
       "--scale-bar '1e308': expected a length in map units up to 1e9 (0: no bar)"},
      {{"--title"}, "--title needs a value"},
      {{"--halo=yes"}, "--halo takes no value"},
      {{"--direction", "up"}, "--direction 'up': expected x, y or z"},
      {{"--key", "soft"}, "--key 'soft': expected page or balanced"},
      {{"--key"}, "--key needs a value"},
      {{"--min-ci", "low"}, "--min-ci 'low': expected a number"},
      {{"--min-iq"}, "--min-iq needs a value"},
      {{"--phase-map=1"}, "--phase-map takes no value"},
      {{"--colour"}, "unknown option --colour (see --help)"},
      {{"1000"}, "'1000' is no file number or range (N or A-B, 0 to 999)"},
      {{"7-3"}, "'7-3' is no file number or range (N or A-B, 0 to 999)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.args), c.error);
}

// The prefix goes on the last path component, and only the last extension of that component is
// replaced. The dots in run.2/ and scan.v2 therefore survive, and a name without an extension
// simply gains one.
TEST(figure_names, follow_the_page_name_rule) {
  const struct {
    const char* ang_name;
    const char* figure;
  } cases[] = {
      {"scan_001.ang", "fig_scan_001.pdf"},
      {"maps/scan_001.ang", "maps/fig_scan_001.pdf"},
      {"run.2/scan_001.ang", "run.2/fig_scan_001.pdf"},
      {"scan.v2_001.ang", "fig_scan.v2_001.pdf"},
      {"scan_001", "fig_scan_001.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_figure_name(c.ang_name, "pdf"), c.figure);
  EXPECT_EQ(make_figure_name("a/b_002.ang", "svg"), "a/fig_b_002.svg");
}

// Every code's key at the key widths of maps 30, 40 and 100 mm wide (and the
// font sizes 8 and 10): each label clear of the key's colours, of the other
// labels and of the column's sides; every corner labelled.
TEST(figure_keys, labels_keep_clear_of_the_colours_and_of_each_other) {
  // Only the text measurements of a cairo context are needed here, so the size of the surface does
  // not matter.
  const surface_ptr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4),
                            &cairo_surface_destroy);
  cairo_t* cr = cairo_create(surface.get());
  for (std::int32_t k = 0; k < orient::laue_setting_count; ++k) {
    const orient::laue_setting& s = orient::laue_settings()[k];
    for (const double map_mm : {30.0, 40.0, 100.0}) {
      for (const double font : {8.0, 10.0}) {
        SCOPED_TRACE(testing::Message()
                     << "code " << s.code << ", map " << map_mm << " mm, font " << font);
        // Map widths are turned from millimetres into points, the unit of the font size: 30 mm is
        // about 85 points.
        const double width = key_width_for(map_mm * 72 / 25.4, font);
        // The key's origin is (20, 30) rather than zero, so a box that leaves out the origin fails
        // the limits checked below.
        const sector_key_layout layout = layout_sector_key(cr, s.code, 20, 30, width, font);
        // Corners: -1 has two (blue and green are one), m-3 four, the others three.
        // (m-3m's sector is its key in balanced colours; the page's triangle
        // keeps its own labels.)
        const std::size_t corners = s.cls == orient::laue_class::triclinic   ? 2
                                    : s.cls == orient::laue_class::cubic_low ? 4
                                                                             : 3;
        // Stops the test on a wrong count, before the labels are gone through one by one.
        ASSERT_EQ(layout.labels.size(), corners);
        for (std::size_t i = 0; i < layout.labels.size(); ++i) {
          const key_box& a = layout.labels[i];
          SCOPED_TRACE(layout.texts[i]);
          // A label measured as an empty box would pass the overlap checks without proving
          // anything, so it must be wider than the font size.
          EXPECT_GT(a.x1 - a.x0, font);
          EXPECT_FALSE(box_meets_outline(a, layout.outline)) << "over the colours";
          EXPECT_GE(a.x0, 20.0);
          EXPECT_LE(a.x1, 20.0 + width);
          EXPECT_GE(a.y0, 30.0);
          EXPECT_LE(a.y1, 30.0 + layout.height + 1e-9);
          // Comparing only with earlier labels covers each pair once.
          for (std::size_t j = 0; j < i; ++j) {
            const key_box& b = layout.labels[j];
            // Two boxes overlap when their ranges overlap on both axes; with strict comparisons,
            // boxes that merely touch are allowed.
            EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                << "over " << layout.texts[j];
          }
        }
      }
    }
  }
  cairo_destroy(cr);
  // Cairo's cached fonts hold fontconfig objects, so cairo has to let go of them before FcFini
  // shuts fontconfig down.
  cairo_debug_reset_static_data();
  FcFini();
}

// The check of the test above: a box over the colours, across an edge or within.
TEST(figure_keys, a_box_meets_an_outline_across_its_edge_or_inside_it) {
  const std::vector<key_point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // No edges cross here, so only a test for one shape lying inside the other can find this.
  EXPECT_TRUE(box_meets_outline({2, 2, 3, 3}, square));     // inside
  EXPECT_TRUE(box_meets_outline({8, 8, 12, 12}, square));   // across a corner
  // Neither shape has a corner inside the other, so testing corners is not enough: the edges
  // themselves must be checked for crossing.
  EXPECT_TRUE(box_meets_outline({-5, 4, 15, 5}, square));   // across the whole
  EXPECT_FALSE(box_meets_outline({11, 2, 12, 3}, square));  // beside
  EXPECT_FALSE(box_meets_outline({-3, -3, -1, -1}, square));
}

// Every class's key drawn beside a map of one grey: no label of a key reaches
// over the map (a long corner label such as [0001] once did, at the column's
// left side).
TEST(figure_keys, no_label_reaches_over_the_map) {
  // The raster has a size but no pixels; map_as_box has the map drawn as one plain box, so any
  // other colour within it stands out.
  map_raster map;
  map.width = 100;
  map.height = 400;
  map.pixel_width = 1;
  map.pixel_height = 1;
  figure_content content;
  // The content holds only a pointer, so map has to stay alive until draw_figure has run.
  content.map = &map;
  content.map_as_box = true;
  for (std::int32_t k = 0; k < orient::laue_setting_count; ++k) {
    const orient::laue_setting& s = orient::laue_settings()[k];
    content.keys.push_back({s.cls, s.code, std::string("1 Phase: ") + s.symbol});
  }
  content.keys_caption = "keys";
  figure_style style;
  // As wide in points as the map is in its own units, so the box measures 100 x 400 points.
  style.map_width = 100;
  style.scale_bar = 0;
  // Four pixels to a point make even a slight overlap of a label cover whole pixels.
  constexpr int zoom = 4, width = 1200 * zoom, height = 500 * zoom;
  const surface_ptr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height),
                            &cairo_surface_destroy);
  cairo_t* cr = cairo_create(surface.get());
  // The scale comes first so that the shift of 10 counts in points: the map starts at pixel 40,
  // not pixel 10.
  cairo_scale(cr, zoom, zoom);
  cairo_translate(cr, 10, 10);
  draw_figure(cr, content, style);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixels of a surface are read directly.
  cairo_surface_flush(surface.get());
  const auto* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const auto pixel = [&](int x, int y) {
    std::uint32_t p = 0;
    // The stride is in bytes and may exceed 4 x width, so rows are found with it; memcpy reads the
    // four bytes without assuming anything about their alignment.
    std::memcpy(&p, data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, 4);
    return p;
  };
  // The map's box, a pixel inside its edges.
  const std::uint32_t grey = pixel(10 * zoom + 2, 10 * zoom + 2);
  int others = 0;
  // The outermost pixel on each side is left out, so that the box's own edges are not counted as
  // foreign colours.
  for (int y = 10 * zoom + 1; y < (10 + 400) * zoom - 1; ++y) {
    for (int x = 10 * zoom + 1; x < (10 + 100) * zoom - 1; ++x) others += pixel(x, y) != grey;
  }
  EXPECT_EQ(others, 0) << "pixels of a label over the map";
  // And the keys were drawn: ink right of the map.
  int ink = 0;
  for (int y = 0; y < height; ++y) {
    // The columns start at pixel 440, where the map ends. Without this count the test would also
    // pass if no key were drawn at all.
    for (int x = (10 + 100) * zoom; x < width; ++x) ink += pixel(x, y) != 0;
  }
  EXPECT_GT(ink, 1000);
  // The labels loaded fonts: cairo's and fontconfig's caches let go, as the
  // program does at its end, so that the leak checker sees nothing held.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace
}  // namespace tjmap
