// Figures rendered and compared with what tjmap's page shows: Ghostscript
// renders the page, and the figure's colour at every cell centre must agree
// with the page's to 1/255; segments, the key's corners, tight bounds, and the
// PDF, EPS and SVG files as other programs read them. Each test is skipped
// where the program it needs (gs, pdftoppm, python3) is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "e2e/run_input.hpp"
#include "figure_images.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

tool_result run_figure(const temp_dir& dir, std::vector<std::string> args) {
  run_options options;
  options.args = std::move(args);
  return run_tool(dir.path(), options, TJMAP_FIGURE_BINARY);
}

// The sixteen values of input.txt as text: the first word of each value line.
std::vector<std::string> input_values(const temp_dir& dir) {
  std::istringstream in(dir.read("input.txt"));
  std::vector<std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    if (words >> word) values.push_back(word);
  }
  return values;
}

struct point_xy {
  double x;
  double y;
};

// x and y of the points tjmap reads from a map file with one point per line.
std::vector<point_xy> kept_points(const std::string& map, int rows, int columns, bool hex) {
  std::istringstream in(map);
  std::string line;
  std::vector<point_xy> points;
  int j = 1;
  int k = 0;
  while (std::getline(in, line) && j <= rows) {
    if (line.find('#') != std::string::npos) continue;
    std::istringstream words(line);
    double v[5];
    for (double& value : v) words >> value;
    ++k;
    if (k <= columns) points.push_back({v[3], v[4]});
    if (k == columns + (hex && j % 2 == 1 ? 1 : 0)) {
      ++j;
      k = 0;
    }
  }
  return points;
}

class rendered : public ::testing::Test {
 protected:
  void SetUp() override {
    gs_ = find_program("gs");
    if (gs_.empty()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  }

  // The page of file number 1 and its figure (the map alone, 4 pixels per cell
  // across) compared at every cell centre.
  void compare_page_and_figure(const temp_dir& dir, const std::string& stem) {
    const std::vector<std::string> v = input_values(dir);
    ASSERT_GE(v.size(), 16u);
    const bool hex = v[5] == "0";
    const double x_step = std::stod(v[6]);
    const double y_step = std::stod(v[7]);
    const int rows = std::stoi(v[8]);
    const int columns = std::stoi(v[10]);
    const double x_offset = std::stod(v[11]);
    const double y_offset = std::stod(v[12]);
    const double x_scale = std::stod(v[13]);
    const double y_scale = std::stod(v[14]);
    const std::vector<point_xy> points =
        kept_points(dir.read(stem + "_001.ang"), rows, columns, hex);
    ASSERT_EQ(points.size(), static_cast<std::size_t>(rows * columns));

    // The page, rendered at 6 pixels per point.
    const tool_result page_run = run_tool(dir.path());
    ASSERT_EQ(page_run.exit_status, 0) << page_run.err;
    double page_right = 0;
    double page_top = 0;
    for (const point_xy& p : points) {
      page_right = std::max(page_right, p.x * x_scale + x_offset + 2);
      page_top = std::max(page_top, p.y * y_scale + y_offset + 2);
    }
    constexpr int page_pixels_per_point = 6;
    const command_result gs = run_command(
        dir.path(), gs_ + " -q -dSAFER -dBATCH -dNOPAUSE -dFIXEDMEDIA -dDEVICEWIDTHPOINTS=" +
                        std::to_string(static_cast<int>(page_right)) +
                        " -dDEVICEHEIGHTPOINTS=" + std::to_string(static_cast<int>(page_top)) +
                        " -r" + std::to_string(72 * page_pixels_per_point) +
                        " -sDEVICE=ppmraw -sOutputFile=page.ppm map_" + stem + "_001.ps");
    ASSERT_EQ(gs.status, 0) << gs.err;
    const picture page = read_ppm(dir / "page.ppm");
    ASSERT_GT(page.width, 0);

    // The figure: 4 pixels per image pixel across (one image pixel per SQR
    // point, two per HEX point).
    double min_x = points[0].x, max_x = points[0].x, min_y = points[0].y, max_y = points[0].y;
    for (const point_xy& p : points) {
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
    const double pixel_step = hex ? x_step / 2 : x_step;
    const int per_point = hex ? 2 : 1;
    const int image_width = static_cast<int>(std::lround((max_x - min_x) / pixel_step)) + per_point;
    const int image_rows = static_cast<int>(std::lround((max_y - min_y) / y_step)) + 1;
    const tool_result figure_run =
        run_figure(dir, {"--format", "png,pdf", "--dpi", "72", "--width",
                         std::to_string(4 * image_width) + "pt", "--title", "", "--no-key",
                         "--scale-bar", "0", "--no-segments", "1"});
    ASSERT_EQ(figure_run.exit_status, 0) << figure_run.err;
    const picture figure = read_png(dir / ("fig_" + stem + "_001.png"));
    ASSERT_EQ(figure.width, 4 * image_width);
    const double row_height = 4.0 * image_width * y_step / (image_width * pixel_step);
    EXPECT_NEAR(figure.height, row_height * image_rows, 1.0);
    // The PDF (which draws a HEX map from one pixel per point) as poppler renders
    // it, on the same pixel grid.
    picture pdf;
    const std::string pdftoppm = find_program("pdftoppm");
    if (!pdftoppm.empty()) {
      const command_result render =
          run_command(dir.path(), pdftoppm + " -r 72 fig_" + stem + "_001.pdf pdf");
      ASSERT_EQ(render.status, 0) << render.err;
      pdf = read_ppm(dir / "pdf-1.ppm");
      EXPECT_EQ(pdf.width, figure.width);
      EXPECT_EQ(pdf.height, figure.height);
    }

    int compared = 0;
    int differ = 0;
    int pdf_differ = 0;
    std::string first_differences;
    for (const point_xy& p : points) {
      const double page_x = p.x * x_scale + x_offset;
      const double page_y = p.y * y_scale + y_offset;
      const rgb on_page =
          page.at(static_cast<int>(page_x * page_pixels_per_point),
                  page.height - 1 - static_cast<int>(page_y * page_pixels_per_point));
      const double column = ((p.x - min_x) / pixel_step + per_point / 2.0) * 4;
      const double row = ((p.y - min_y) / y_step + 0.5) * row_height;
      const rgb in_figure = figure.at(static_cast<int>(column), static_cast<int>(row));
      ++compared;
      if (pdf.width > 0) {
        const rgb in_pdf = pdf.at(static_cast<int>(column), static_cast<int>(row));
        if (channel_distance(on_page, in_pdf) > 1 && ++pdf_differ <= 5) {
          first_differences += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                               "): page " + describe(on_page) + ", PDF " + describe(in_pdf);
        }
      }
      if (channel_distance(on_page, in_figure) > 1) {
        if (++differ <= 5) {
          first_differences += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) +
                               "): page " + describe(on_page) + ", figure " + describe(in_figure);
        }
      }
    }
    EXPECT_EQ(compared, rows * columns);
    EXPECT_EQ(differ, 0) << first_differences;
    EXPECT_EQ(pdf_differ, 0) << first_differences;
  }

  std::string gs_;
};

// An example series in a fresh directory, its segment files emptied so that
// the page shows every cell.
void copy_example(const temp_dir& dir, const std::string& folder) {
  const fs::path from = fs::path(TJMAP_SOURCE_DIR) / "examples" / folder;
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (name == "input.txt" || name.ends_with(".ang")) {
      dir.write(name, read_file(entry.path()));
    } else if (name.ends_with(".txt")) {
      dir.write(name, "# no segments\n");
    }
  }
}

TEST_F(rendered, matched_example_agrees_with_its_page_at_every_cell) {
  temp_dir dir;
  copy_example(dir, "matched");
  compare_page_and_figure(dir, "scan");
}

TEST_F(rendered, hex_example_agrees_with_its_page_at_every_cell) {
  temp_dir dir;
  copy_example(dir, "plain");
  compare_page_and_figure(dir, "hexscan");
}

TEST_F(rendered, generated_hex_map_agrees_with_its_page_at_every_cell) {
  // 15 rows of 20 points (odd rows 21), a different orientation at every point,
  // one point skipped (phi1 = PHI = 0) and one left out by the HEX rule.
  temp_dir dir;
  run_input input;
  input.set(grid_type, "0").set(x_step, "1.0").set(y_step, "0.866").set(n_rows, "15");
  input.set(n_cols_odd, "21").set(n_cols_even, "20").set(x_offset, "10").set(y_offset, "10");
  input.set(x_scale, "4").set(y_scale, "4").set(in_radians, "0");
  input.write_to(dir);
  std::string map = "# generated HEX map, degrees\n";
  char line[128];
  for (int j = 0; j < 15; ++j) {
    const int points = j % 2 == 0 ? 21 : 20;
    for (int k = 0; k < points; ++k) {
      const double x = k + (j % 2 == 0 ? 0.0 : 0.5);
      const double PHI = (j == 7 && k == 9) ? 0.0 : 3.0 + 4.1 * j + 0.37 * k;
      const double phi1 = (j == 7 && k == 9) ? 0.0 : 10.0 + k;
      std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.5f %.5f\n", phi1, PHI, 2.7 * k + 1.3 * j,
                    x, 0.866 * j);
      map += line;
    }
  }
  dir.write("scan_001.ang", map);
  compare_page_and_figure(dir, "scan");
}

// The map alone, 10 points per cell, at 144 dpi: cell (k, j) of a 10 x 10 map
// with step 1 covers pixels 20k..20k+19 across and 20j..20j+19 down.
std::vector<std::string> bare_map_at_144() {
  return {"--format", "png", "--dpi",    "144",         "--width", "100pt",
          "--title",  "",    "--no-key", "--scale-bar", "0"};
}

std::string ten_by_ten_blue() {
  std::string map;
  for (int j = 0; j < 10; ++j) {
    for (int k = 0; k < 10; ++k) {
      map += "0 0.9553166 0.7853982 " + std::to_string(k) + " " + std::to_string(j) + "\n";
    }
  }
  return map;
}

TEST(figure_segments, plain_segments_are_green_over_the_map_with_a_white_halo) {
  temp_dir dir;
  run_input input;
  input.grid(10, 10).write_to(dir);
  dir.write("scan_001.ang", ten_by_ten_blue());
  // Along y = 5 from x = 1 to x = 8: figure row 2 x (5 + 0.5) x 10 = 110 pixels.
  dir.write("seg_001.txt", "# one segment\n0 0 0 0 0 0 1 5 8 5\n");
  std::vector<std::string> args = bare_map_at_144();
  args.push_back("--halo");
  const tool_result run = run_figure(dir, args);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const picture p = read_png(dir / "fig_scan_001.png");
  ASSERT_EQ(p.width, 200);
  const rgb green{0, 255, 0}, white{255, 255, 255}, blue{0, 0, 255};
  // The line is 1 point (2 pixels) wide, the halo half a point more on each side.
  EXPECT_EQ(p.at(100, 109), green);
  EXPECT_EQ(p.at(100, 110), green);
  EXPECT_EQ(p.at(100, 108), white);
  EXPECT_EQ(p.at(100, 111), white);
  EXPECT_EQ(p.at(100, 106), blue);
  EXPECT_EQ(p.at(100, 113), blue);
  EXPECT_EQ(p.at(10, 110), blue);  // x = 0 lies left of the segment's start
}

TEST(figure_boundaries, a_thin_black_line_runs_between_grains_and_nowhere_else) {
  temp_dir dir;
  run_input input;
  input.grid(10, 10).write_to(dir);
  // Blue left of x = 5, red from it; (2, 2) is not drawn (0 0 0).
  std::string map = "# two grains\n";
  for (int j = 0; j < 10; ++j) {
    for (int k = 0; k < 10; ++k) {
      const char* angles = k < 5 ? "0 0.9553166 0.7853982 " : "0.5 0 0 ";
      if (j == 2 && k == 2) angles = "0 0 0 ";
      map += angles + std::to_string(k) + " " + std::to_string(j) + "\n";
    }
  }
  dir.write("scan_001.ang", map);
  const rgb blue{0, 0, 255}, red{255, 0, 0};
  ASSERT_EQ(run_figure(dir, bare_map_at_144()).exit_status, 0);
  const picture plain = read_png(dir / "fig_scan_001.png");
  EXPECT_EQ(plain.at(99, 150), blue);
  EXPECT_EQ(plain.at(100, 150), red);

  std::vector<std::string> args = bare_map_at_144();
  args.insert(args.end(), {"--boundaries", "--force"});
  const tool_result run = run_figure(dir, args);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const picture p = read_png(dir / "fig_scan_001.png");
  // 20 pixels a cell; the line (0.3 point, 0.6 pixel) darkens the two pixels
  // beside x = 100 in every row and leaves the cells themselves alone.
  for (const int y : {5, 50, 150, 195}) {
    const rgb left = p.at(99, y), right = p.at(100, y);
    EXPECT_LT(left.blue, 200) << y;
    EXPECT_LT(right.red, 200) << y;
    EXPECT_EQ(p.at(97, y), blue) << y;
    EXPECT_EQ(p.at(102, y), red) << y;
  }
  // No line around the cell left out, nor anywhere inside a grain.
  EXPECT_EQ(p.at(39, 50), blue);
  EXPECT_EQ(p.at(40, 39), blue);
  EXPECT_EQ(p.at(60, 50), blue);
  EXPECT_EQ(p.at(150, 100), red);
}

TEST(figure_segments, matched_rows_are_black_over_red_and_only_whole_groups_are_drawn) {
  temp_dir dir;
  run_input input;
  input.grid(10, 10).set(tj_mode, "1").write_to(dir);
  dir.write("scan_001.ang", ten_by_ten_blue());
  // Group 1: rows 1-3 (top layer) vertical at x = 5, rows 4-6 (bottom layer)
  // horizontal at y = 5, 3 and 7; row 7 belongs to no whole group.
  dir.write("seg_001.txt",
            "# matched\n"
            "0 0 0 0 0 0 5 1 5 8\n"
            "0 0 0 0 0 0 5 1 5 8\n"
            "0 0 0 0 0 0 5 1 5 8\n"
            "0 0 0 0 0 0 1 5 8 5\n"
            "0 0 0 0 0 0 1 3 8 3\n"
            "0 0 0 0 0 0 1 7 8 7\n"
            "0 0 0 0 0 0 1 1 8 1\n");
  const tool_result run = run_figure(dir, bare_map_at_144());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const picture p = read_png(dir / "fig_scan_001.png");
  const rgb black{0, 0, 0}, red{255, 0, 0}, blue{0, 0, 255};
  EXPECT_EQ(p.at(60, 110), red);     // x = 2.5 on y = 5
  EXPECT_EQ(p.at(60, 70), red);      // on y = 3
  EXPECT_EQ(p.at(110, 110), black);  // the crossing: black over red
  EXPECT_EQ(p.at(110, 50), black);
  EXPECT_EQ(p.at(60, 30), blue);  // row 7 (y = 1) is not drawn
  // The legends stand beside the map, not over it: the figure is wider than the map.
  EXPECT_GT(p.width, 200);
}

TEST(figure_key, corners_are_red_green_and_blue) {
  temp_dir dir;
  const tool_result run = run_figure(dir, {"--key-only", "key.png", "--dpi", "288"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const picture p = read_png(dir / "key.png");
  ASSERT_GT(p.width, 100);
  // The coloured pixels: far from grey.
  const auto coloured = [&](int c, int r) {
    const rgb v = p.at(c, r);
    return std::max({v.red, v.green, v.blue}) - std::min({v.red, v.green, v.blue}) > 150;
  };
  int bottom = -1, top = p.height;
  for (int r = 0; r < p.height; ++r) {
    for (int c = 0; c < p.width; ++c) {
      if (!coloured(c, r)) continue;
      bottom = std::max(bottom, r);
      top = std::min(top, r);
    }
  }
  ASSERT_GT(bottom, top);
  int left = p.width, right = -1;
  for (int c = 0; c < p.width; ++c) {
    if (coloured(c, bottom)) {
      left = std::min(left, c);
      right = std::max(right, c);
    }
  }
  int apex = -1;
  for (int c = 0; c < p.width && apex < 0; ++c) {
    if (coloured(c, top)) apex = c;
  }
  const int inset = 4;
  const rgb at_001 = p.at(left + 2 * inset, bottom - inset);
  const rgb at_011 = p.at(right - 2 * inset, bottom - inset);
  const rgb at_111 = p.at(apex - 1, top + 3 * inset);
  EXPECT_GE(at_001.red, 245) << describe(at_001);
  EXPECT_LE(std::max(at_001.green, at_001.blue), 60) << describe(at_001);
  EXPECT_GE(at_011.green, 245) << describe(at_011);
  EXPECT_LE(std::max(at_011.red, at_011.blue), 60) << describe(at_011);
  EXPECT_GE(at_111.blue, 245) << describe(at_111);
  EXPECT_LE(std::max(at_111.red, at_111.green), 60) << describe(at_111);
  // [001] bottom left, [011] bottom right, [111] at the top, right of the middle.
  EXPECT_GT(apex, (left + right) / 2);
  EXPECT_LT(apex, right);
}

// The matched example's whole figure (title, key, legends, scale bar).
class whole_figure : public ::testing::Test {
 protected:
  void SetUp() override {
    copy_example(dir_, "matched");
    const fs::path from = fs::path(TJMAP_SOURCE_DIR) / "examples" / "matched" / "scan_001.txt";
    dir_.write("scan_001.txt", read_file(from));
    const tool_result run = run_figure(dir_, {"--format", "pdf,eps,svg", "--halo", "1"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
  }
  temp_dir dir_;
};

// First and last rows and columns holding a pixel that is not white.
struct ink_box {
  int left = -1, top = -1, right = -1, bottom = -1;
};

ink_box ink_of(const picture& p) {
  ink_box box;
  for (int r = 0; r < p.height; ++r) {
    for (int c = 0; c < p.width; ++c) {
      if (p.white_at(c, r)) continue;
      if (box.left < 0 || c < box.left) box.left = c;
      if (c > box.right) box.right = c;
      if (box.top < 0) box.top = r;
      box.bottom = r;
    }
  }
  return box;
}

TEST_F(whole_figure, pdf_opens_without_warnings_and_its_page_ends_where_the_ink_does) {
  const std::string gs = find_program("gs");
  const std::string pdftoppm = find_program("pdftoppm");
  if (gs.empty() || pdftoppm.empty()) GTEST_SKIP() << "gs or pdftoppm is not installed";
  const command_result by_gs = run_command(
      dir_.path(), gs + " -q -dSAFER -dBATCH -dNOPAUSE -r144 -sDEVICE=ppmraw -sOutputFile=gs.ppm "
                        "fig_scan_001.pdf");
  EXPECT_EQ(by_gs.status, 0);
  EXPECT_EQ(by_gs.err, "");
  const command_result by_poppler =
      run_command(dir_.path(), pdftoppm + " -r 144 fig_scan_001.pdf poppler");
  EXPECT_EQ(by_poppler.status, 0);
  EXPECT_EQ(by_poppler.err, "");
  for (const char* file : {"gs.ppm", "poppler-1.ppm"}) {
    const picture p = read_ppm(dir_ / file);
    ASSERT_GT(p.width, 300) << file;
    const ink_box ink = ink_of(p);
    // At 2 pixels per point, ink reaches within a pixel of every edge.
    EXPECT_LE(ink.left, 1) << file;
    EXPECT_LE(ink.top, 1) << file;
    EXPECT_GE(ink.right, p.width - 2) << file;
    EXPECT_GE(ink.bottom, p.height - 2) << file;
  }
}

TEST_F(whole_figure, eps_bounding_box_is_the_one_ghostscript_measures) {
  const std::string gs = find_program("gs");
  if (gs.empty()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  const std::string eps = dir_.read("fig_scan_001.eps");
  const auto box_of = [](const std::string& text, const std::string& key) {
    std::vector<double> box;
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return box;
    std::istringstream in(text.substr(at + key.size()));
    double v = 0;
    for (int i = 0; i < 4 && in >> v; ++i) box.push_back(v);
    return box;
  };
  const std::vector<double> declared = box_of(eps, "%%BoundingBox:");
  ASSERT_EQ(declared.size(), 4u);
  const command_result measured =
      run_command(dir_.path(), gs + " -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox fig_scan_001.eps");
  ASSERT_EQ(measured.status, 0);
  const std::vector<double> ink = box_of(measured.err, "%%HiResBoundingBox:");
  ASSERT_EQ(ink.size(), 4u) << measured.err;
  // The whole-point box holds the ink and is no more than a point larger on any side.
  EXPECT_NEAR(declared[0], ink[0], 1.0);
  EXPECT_NEAR(declared[1], ink[1], 1.0);
  EXPECT_NEAR(declared[2], ink[2], 1.0);
  EXPECT_NEAR(declared[3], ink[3], 1.0);
  EXPECT_GE(declared[2], ink[2] - 0.01);
  EXPECT_GE(declared[3], ink[3] - 0.01);
}

TEST_F(whole_figure, svg_is_well_formed_xml_with_unsmoothed_images) {
  const std::string python = find_program("python3");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  dir_.write("check.py",
             "import sys, xml.etree.ElementTree as tree\n"
             "root = tree.parse('fig_scan_001.svg').getroot()\n"
             "assert root.tag == '{http://www.w3.org/2000/svg}svg', root.tag\n"
             "images = root.findall('.//{http://www.w3.org/2000/svg}image')\n"
             "assert len(images) == 2, len(images)\n"
             "for image in images:\n"
             "    assert 'pixelated' in image.get('style', ''), image.attrib\n"
             "print(len(images))\n");
  const command_result check = run_command(dir_.path(), python + " check.py");
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.err, "");
}

}  // namespace
}  // namespace tjmap::testing
