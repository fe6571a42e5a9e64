// tjmap-figure on maps of several phases: every phase coloured with its own
// Laue class's key, so that the symmetric equivalents of one orientation get
// one colour; the phase map; the sample direction; the all-Laue-classes header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "colour/laue_colour.hpp"
#include "e2e/run_input.hpp"
#include "figure/page_colour.hpp"
#include "figure_images.hpp"
#include "orient/laue.hpp"
#include "orient/orient.hpp"
#include "support/field_symmetry.hpp"

namespace tjmap::testing {
namespace {

tool_result run_figure(const temp_dir& dir, std::vector<std::string> args = {}) {
  run_options options;
  options.args = std::move(args);
  return run_tool(dir.path(), options, TJMAP_FIGURE_BINARY);
}

// Just the map, one pixel per cell.
std::vector<std::string> bare_png(int columns) {
  return {"--format", "png", "--dpi",    "72",          "--width", std::to_string(columns) + "pt",
          "--title",  "",    "--no-key", "--scale-bar", "0",       "--background",
          "black"};
}

// The header of EbsdLib's all-Laue-classes map without its data lines.
std::string all_classes_header() {
  const std::string text =
      read_file(std::filesystem::path(TJMAP_REAL_ANG_DIR) / "AllLaueClasses_header.ang");
  std::string header;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start + 1);
    if (line.find('#') == std::string::npos) break;
    header += line;
    start = end + 1;
  }
  return header;
}

// The phases of that header in its order: number and symmetry code.
struct header_phase {
  int number;
  std::int32_t code;
};
constexpr header_phase all_classes[] = {{12, 1}, {11, 2}, {10, 20}, {9, 42}, {8, 4},  {7, 3},
                                        {6, 32}, {5, 6},  {4, 62},  {3, 22}, {2, 23}, {1, 43}};

std::string point_line(const orient::euler_triple& e, int k, int j, int phase) {
  char line[160];
  std::snprintf(line, sizeof line, "%.6f %.6f %.6f %d %d 50.0 0.900 %d 0 1.0\n",
                static_cast<double>(e.phi1), static_cast<double>(e.PHI),
                static_cast<double>(e.phi2), k, j, phase);
  return line;
}

orient::laue_class class_of(std::int32_t code) {
  orient::laue_class cls = orient::laue_class::cubic_high;
  EXPECT_TRUE(orient::laue_class_of_code(code, cls)) << code;
  return cls;
}

// Cells per row, and the rows of one phase's band.
constexpr int map_cols = 96;
constexpr int band_rows = 8;

// The orientation `e` in the form S·g for the class's rotation number s (the
// setting's turn undone for the monoclinic b- and a-settings).
orient::euler_triple equivalent(std::int32_t code, const orient::euler_triple& e, int s) {
  const orient::laue_class cls = class_of(code);
  orient::orientation_matrix g{}, p{}, pt{}, turned{}, sg{}, back{};
  orient::etog(e, g);
  orient::laue_setting_rotation(code, p);
  orient::trans(p, pt);
  // In the class's frame P·g; S·P·g there; back in the setting's frame P^T·S·P·g.
  orient::mtom(p, g, turned);
  const orient::orientation_matrix& rotation =
      orient::laue_rotations(cls)[s % orient::laue_rotation_count(cls)];
  orient::mtom(rotation, turned, sg);
  orient::mtom(pt, sg, back);
  orient::euler_triple out{};
  orient::gtoe(back, out);
  return out;
}

// Twelve bands of rows, one per phase of the header: the left half of each
// band one grain given in every symmetric form of its class, cell after cell;
// the right half random orientations, one per block of 4 x 4 cells.
std::string all_classes_map(std::vector<orient::euler_triple>& grains) {
  std::string map = all_classes_header();
  std::mt19937 random(19);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float two_pi = 6.2831853f;
  int band = 0;
  for (const header_phase& phase : all_classes) {
    const orient::euler_triple grain{0.35f + 0.1f * static_cast<float>(band), 0.62f, 0.21f};
    grains.push_back(grain);
    std::vector<orient::euler_triple> blocks(24);
    for (auto& b : blocks) {
      b = {two_pi * unit(random), std::acos(1 - 2 * unit(random)), two_pi * unit(random)};
    }
    for (int r = 0; r < band_rows; ++r) {
      const int j = band * band_rows + r;
      for (int k = 0; k < map_cols; ++k) {
        const orient::euler_triple e =
            k < map_cols / 2
                ? equivalent(phase.code, grain, r * map_cols / 2 + k)
                : blocks[static_cast<std::size_t>((k - map_cols / 2) / 4 + 12 * (r / 4))];
        map += point_line(e, k, j, phase.number);
      }
    }
    ++band;
  }
  return map;
}

rgb expected_colour(std::int32_t code, const orient::euler_triple& e,
                    const orient::vector3& direction) {
  orient::orientation_matrix g{}, p{}, turned{};
  orient::etog(e, g);
  orient::laue_setting_rotation(code, p);
  orient::mtom(p, g, turned);
  rgb_colour c{};
  laue_ipf_colour(class_of(code), turned, direction, c);
  const auto byte = [](float v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  return {byte(c.red), byte(c.green), byte(c.blue)};
}

// Every Laue class of the header: the symmetric forms of one grain are one
// colour (the cubic key gave hexagonal grains a checkerboard), and that colour
// is the class's key colour of the grain.
TEST(figure_phases, each_phase_is_coloured_by_its_own_class) {
  temp_dir dir;
  run_input input;
  input.grid(band_rows * 12, map_cols).write_to(dir);
  std::vector<orient::euler_triple> grains;
  dir.write("scan_001.ang", all_classes_map(grains));
  const tool_result run = run_figure(dir, bare_png(map_cols));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "wrote fig_scan_001.png\n");
  const picture p = read_png(dir / "fig_scan_001.png");
  ASSERT_EQ(p.width, map_cols);
  ASSERT_EQ(p.height, band_rows * 12);
  const orient::vector3 z{{0, 0, 1}};
  for (int band = 0; band < 12; ++band) {
    const std::int32_t code = all_classes[band].code;
    SCOPED_TRACE("symmetry code " + std::to_string(code));
    const rgb grain = expected_colour(code, grains[static_cast<std::size_t>(band)], z);
    int differing = 0;
    for (int r = 0; r < band_rows; ++r) {
      for (int k = 0; k < map_cols / 2; ++k) {
        if (channel_distance(p.at(k, band * band_rows + r), grain) > 1) ++differing;
      }
    }
    EXPECT_EQ(differing, 0) << "grain colour " << describe(grain) << ", first cell "
                            << describe(p.at(0, band * band_rows));
  }
  // The cubic band keeps the page's colours exactly.
  rgb8 page{};
  ASSERT_TRUE(page_colour(grains[11], page));
  EXPECT_EQ(p.at(0, 11 * band_rows), (rgb{page.red, page.green, page.blue}));
}

// Every symmetry code read in the field's setting (the monoclinic unique axis,
// -3m1 with its 2-folds along a1): one grain written in the form S·g for each
// rotation S of the code's point group, as crystallographers write the group in
// the code's own frame, is one colour along z, x and y, in both keys.
TEST(figure_phases, every_code_colours_the_forms_of_its_own_group_alike) {
  const std::vector<testing_support::field_code> codes = testing_support::field_codes();
  std::string header = all_classes_header();
  // The header's phases and an a-setting monoclinic one.
  const std::size_t first = header.find("# Phase 12");
  ASSERT_NE(first, std::string::npos);
  header.insert(first,
                "# Phase 13\n# MaterialName  \tmonoclinic a-setting\n# Symmetry              21\n");
  std::map<std::int32_t, int> number_of{{21, 13}};
  for (const header_phase& phase : all_classes) number_of[phase.code] = phase.number;
  std::string map = header;
  std::vector<orient::euler_triple> grains;
  int band = 0;
  for (const testing_support::field_code& code : codes) {
    const orient::euler_triple grain{0.3f + 0.37f * static_cast<float>(band),
                                     0.7f + 0.05f * static_cast<float>(band),
                                     0.2f + 0.29f * static_cast<float>(band)};
    orient::orientation_matrix g{};
    orient::etog(grain, g);
    for (int r = 0; r < band_rows; ++r) {
      for (int k = 0; k < map_cols; ++k) {
        const auto& s =
            code.rotations[static_cast<std::size_t>(r * map_cols + k) % code.rotations.size()];
        orient::orientation_matrix sg{};
        orient::mtom(testing_support::rotation_matrix(s), g, sg);
        orient::euler_triple form{};
        orient::gtoe(sg, form);
        map += point_line(form, k, band * band_rows + r, number_of.at(code.code));
      }
    }
    ++band;
  }
  for (const auto& [direction, key] : {std::pair{"z", "page"}, std::pair{"x", "page"},
                                       std::pair{"z", "balanced"}, std::pair{"y", "balanced"}}) {
    SCOPED_TRACE(std::string("direction ") + direction + ", key " + key);
    temp_dir dir;
    run_input input;
    input.grid(band_rows * static_cast<int>(codes.size()), map_cols).write_to(dir);
    dir.write("scan_001.ang", map);
    std::vector<std::string> args = bare_png(map_cols);
    args.insert(args.end(), {"--direction", direction, "--key", key});
    const tool_result run = run_figure(dir, args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const picture p = read_png(dir / "fig_scan_001.png");
    ASSERT_EQ(p.height, band_rows * static_cast<int>(codes.size()));
    for (std::size_t b = 0; b < codes.size(); ++b) {
      SCOPED_TRACE(codes[b].name);
      const int top = static_cast<int>(b) * band_rows;
      const rgb want = p.at(0, top);
      int differing = 0;
      for (int r = 0; r < band_rows; ++r) {
        for (int k = 0; k < map_cols; ++k) {
          if (channel_distance(p.at(k, top + r), want) > 1) ++differing;
        }
      }
      EXPECT_EQ(differing, 0) << "first cell " << describe(want);
    }
  }
}

// Twelve phases: the keys flow in rows beside the map, so the figure stays
// within an A4 sheet's width (210 mm) at a 40 mm and a 100 mm map, and every
// key's colours are drawn. Keys of every class and setting alone (--key-only
// with --key-class), in both colour formulas.
TEST(figure_phases, many_keys_flow_in_rows_within_a_sheets_width) {
  temp_dir dir;
  run_input input;
  input.grid(band_rows * 12, map_cols).write_to(dir);
  std::vector<orient::euler_triple> grains;
  dir.write("scan_001.ang", all_classes_map(grains));
  for (const char* width : {"40mm", "100mm", "30mm"}) {
    SCOPED_TRACE(width);
    const tool_result run =
        run_figure(dir, {"--format", "png", "--dpi", "72", "--width", width, "--force"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    const picture p = read_png(dir / "fig_scan_001.png");
    EXPECT_LE(p.width, static_cast<int>(210 * 72 / 25.4));
    EXPECT_GT(p.width, static_cast<int>(std::stod(width) * 72 / 25.4 * 1.5));
    // Taller than the map alone: the rows of keys.
    EXPECT_GT(p.height, p.width / 3);
  }
  for (std::int32_t k = 0; k < orient::laue_setting_count; ++k) {
    const orient::laue_setting& setting = orient::laue_settings()[k];
    for (const char* key : {"page", "balanced"}) {
      SCOPED_TRACE(::testing::Message() << setting.symbol << " " << key);
      const tool_result run = run_figure(dir, {"--key-only", "key.png", "--key-class",
                                               setting.symbol, "--key", key, "--dpi", "72"});
      ASSERT_EQ(run.exit_status, 0) << run.err;
      const picture p = read_png(dir / "key.png");
      // The key's colours are in the image: red about [001] (the balanced
      // key's red fades within a few degrees, so nearly red).
      int red = 0;
      for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
          const rgb c = p.at(x, y);
          red += c.red >= 230 && c.green <= 120 && c.blue <= 120;
        }
      }
      EXPECT_GT(red, 0);
    }
  }
  const tool_result bad = run_figure(dir, {"--key-only", "key.png", "--key-class", "7"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_NE(bad.err.find("--key-class '7': expected a symmetry code"), std::string::npos)
      << bad.err;
}

TEST(figure_phases, the_figure_has_a_key_per_phase_and_a_phase_map) {
  temp_dir dir;
  run_input input;
  input.grid(band_rows * 12, map_cols).write_to(dir);
  std::vector<orient::euler_triple> grains;
  dir.write("scan_001.ang", all_classes_map(grains));
  // With twelve keys beside it the figure is several times as wide as the map.
  const tool_result keyed =
      run_figure(dir, {"--format", "png", "--dpi", "72", "--width", "96pt", "--title", ""});
  ASSERT_EQ(keyed.exit_status, 0) << keyed.err;
  const picture with_keys = read_png(dir / "fig_scan_001.png");
  EXPECT_GT(with_keys.width, 4 * 96);

  std::vector<std::string> args = bare_png(map_cols);
  args.insert(args.end(), {"--phase-map", "--force"});
  ASSERT_EQ(run_figure(dir, args).exit_status, 0);
  const picture p = read_png(dir / "fig_scan_001.png");
  // The bands of phases 12 and 11, each one colour, different from each other.
  const rgb first = p.at(0, 0), second = p.at(0, band_rows);
  EXPECT_NE(first, second);
  for (int k = 0; k < map_cols; k += 7) {
    EXPECT_EQ(p.at(k, 3), first);
    EXPECT_EQ(p.at(k, band_rows + 5), second);
  }
  // Twelve phases, twelve colours.
  for (int a = 0; a < 12; ++a) {
    for (int b = a + 1; b < 12; ++b) {
      EXPECT_NE(p.at(0, a * band_rows), p.at(0, b * band_rows)) << a << " " << b;
    }
  }
}

// A two-phase map of ferrite and titanium: points of a phase index that names
// no phase and points not indexed; the direction of the IPF colours.
TEST(figure_phases, two_phases_and_the_sample_direction) {
  temp_dir dir;
  run_input input;
  input.grid(2, 4).write_to(dir);
  const orient::euler_triple e{0.4f, 0.9f, 1.3f};
  std::string map =
      "# Phase 1\n# MaterialName  \tFerrite\n# Symmetry              43\n"
      "# Phase 2\n# MaterialName  \tTitanium\n# Symmetry              62\n";
  map += point_line(e, 0, 0, 1) + point_line(e, 1, 0, 2) + point_line(e, 2, 0, 7) +
         point_line({12.56637f, 12.56637f, 12.56637f}, 3, 0, 1);
  for (int k = 0; k < 4; ++k) map += point_line(e, k, 1, 2);
  dir.write("scan_001.ang", map);
  for (const char* axis : {"z", "x", "y"}) {
    SCOPED_TRACE(axis);
    std::vector<std::string> args = bare_png(4);
    args.insert(args.end(), {"--direction", axis, "--force"});
    const tool_result run = run_figure(dir, args);
    ASSERT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out,
              "scan_001.ang: note: 1 of 8 points not indexed, left out (1 by their angles)\n"
              "scan_001.ang: note: 1 indexed point names no phase of the header (phase index 7): "
              "coloured with the cubic key\n"
              "wrote fig_scan_001.png\n");
    orient::vector3 v{{0, 0, 0}};
    v(axis[0] == 'x' ? 1 : axis[0] == 'y' ? 2 : 3) = 1;
    const picture p = read_png(dir / "fig_scan_001.png");
    EXPECT_LE(channel_distance(p.at(0, 0), expected_colour(43, e, v)), 1);
    EXPECT_LE(channel_distance(p.at(1, 0), expected_colour(62, e, v)), 1);
    // Phase 7 is none of the header's: cubic.
    EXPECT_LE(channel_distance(p.at(2, 0), expected_colour(43, e, v)), 1);
    EXPECT_EQ(p.at(3, 0), (rgb{0, 0, 0}));
    EXPECT_EQ(p.at(2, 1), p.at(1, 0));
  }
}

TEST(figure_phases, unknown_symmetry_is_cubic_with_a_note) {
  temp_dir dir;
  run_input input;
  input.grid(1, 2).write_to(dir);
  const orient::euler_triple e{0.4f, 0.9f, 1.3f};
  dir.write("scan_001.ang", "# Phase 1\n# MaterialName  \tMystery\n# Symmetry              99\n" +
                                point_line(e, 0, 0, 1) + point_line(e, 1, 0, 1));
  const tool_result run = run_figure(dir, bare_png(2));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out,
            "scan_001.ang: note: phase 1 Mystery has no symmetry code of a Laue class: coloured "
            "with the cubic key\n"
            "wrote fig_scan_001.png\n");
  rgb8 page{};
  ASSERT_TRUE(page_colour(e, page));
  EXPECT_EQ(read_png(dir / "fig_scan_001.png").at(0, 0), (rgb{page.red, page.green, page.blue}));
}

}  // namespace
}  // namespace tjmap::testing
