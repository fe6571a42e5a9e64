// tjmap-figure's map parsed, classified and coloured on threads: the same map,
// counts and grains as read in order on one thread, for every option that
// changes which points are drawn and how; the same errors; and the same files
// end to end on one CPU (taskset) as on all.
#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/run_input.hpp"
#include "figure/figure_options.hpp"
#include "figure/figure_run.hpp"
#include "params/run_params.hpp"
#include "textin/io_error.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

// A synthetic map: grains of 7 x 5 cells, a spread of IQ and CI, and on request
// two phases (cubic and hexagonal, with points of an unknown phase) and points
// not indexed (CI -1, angle markers, a negative phase index).
struct map_shape {
  bool hex = false;
  bool degrees = false;
  bool two_phases = false;
  bool not_indexed = false;
  int rows = 40;
  int cols = 37;       // n_cols_even; odd HEX rows hold one more
  int rows_after = 0;  // rows in the file after those of input.txt, which no reading takes
};

std::string map_header(const map_shape& s) {
  std::string h = "# TEM_PIXperUM 1.000000\n#\n# Phase 1\n# MaterialName Nickel\n# Symmetry 43\n";
  if (s.two_phases) h += "#\n# Phase 2\n# MaterialName Titanium\n# Symmetry 62\n";
  h += std::string("#\n# GRID: ") + (s.hex ? "HexGrid" : "SqrGrid") + "\n";
  return h;
}

std::string map_text(const map_shape& s) {
  std::string text = map_header(s);
  const double step = 1.0;
  const double row_step = s.hex ? step * std::sqrt(3.0) / 2 : step;
  const double turn = s.degrees ? 360.0 : 2 * M_PI;
  long long n = 0;
  char line[200];
  for (int j = 1; j <= s.rows + s.rows_after; ++j) {
    const int points = s.hex && j % 2 == 1 ? s.cols + 1 : s.cols;
    for (int k = 1; k <= points; ++k, ++n) {
      const unsigned grain = static_cast<unsigned>((k - 1) / 7 + 101 * ((j - 1) / 5));
      const unsigned h = grain * 2654435761u;
      double phi1 = turn * ((h >> 8) % 1000) / 1000.0;
      double PHI = turn / 4 * ((h >> 18) % 997) / 997.0;
      double phi2 = turn * ((h >> 4) % 991) / 991.0;
      double ci = 0.05 + 0.9 * static_cast<double>(n % 17) / 16.0;
      int phase = s.two_phases ? 1 + static_cast<int>(grain % 2) : 1;
      if (s.two_phases && n % 53 == 0) phase = 0;  // names no phase of the header
      if (s.not_indexed) {
        if (n % 31 == 0) ci = -1;
        if (n % 97 == 0) phi1 = PHI = phi2 = s.degrees ? 720.0 : 4 * M_PI;
        if (s.two_phases && n % 89 == 0) phase = -1;
      }
      if (n % 43 == 0) phi1 = PHI = 0;  // skipped on the page, left out here
      const double x = (k - 1) * step + (s.hex && j % 2 == 0 ? step / 2 : 0);
      const double y = (j - 1) * row_step;
      std::snprintf(line, sizeof line, "%.5f %.5f %.5f %.5f %.5f %.1f %.3f %d 0 1.0\n", phi1, PHI,
                    phi2, x, y, 20.0 + static_cast<double>(n % 61), ci, phase);
      text += line;
    }
  }
  return text;
}

run_input input_for(const map_shape& s) {
  run_input input;
  input.grid(s.rows, s.cols);
  input.set(n_cols_odd, std::to_string(s.hex ? s.cols + 1 : s.cols));
  input.set(grid_type, s.hex ? "0" : "1");
  if (s.hex) input.set(y_step, "0.8660254");
  input.set(in_radians, s.degrees ? "0" : "1");
  return input;
}

// What a read gives: the map, or the error's report.
struct read_outcome {
  std::optional<figure_map> map;
  std::string error;
};

read_outcome read_map(const temp_dir& dir, const figure_options& options,
                      const figure_reading& reading) {
  const run_params params = read_run_params((dir / "input.txt").string());
  read_outcome out;
  try {
    out.map = read_figure_map((dir / "scan_001.ang").string(), params, options, reading);
  } catch (const io_error& error) {
    out.error = error.what();
  }
  return out;
}

void expect_same_raster(const map_raster& a, const map_raster& b, const char* which) {
  SCOPED_TRACE(which);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_TRUE(a.pixels == b.pixels);
  EXPECT_EQ(a.opaque, b.opaque);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.top, b.top);
  EXPECT_EQ(a.pixel_width, b.pixel_width);
  EXPECT_EQ(a.pixel_height, b.pixel_height);
  EXPECT_EQ(a.y_up, b.y_up);
  EXPECT_EQ(a.background, b.background);
  EXPECT_EQ(a.row_shift, b.row_shift);
}

void expect_same_map(const figure_map& a, const figure_map& b) {
  expect_same_raster(a.raster, b.raster, "map");
  expect_same_raster(a.grains, b.grains, "grains");
  for (int c = 0; c < not_indexed_cause_count; ++c) {
    EXPECT_EQ(a.counts.by_cause[c], b.counts.by_cause[c]) << "cause " << c;
  }
  EXPECT_EQ(a.by_phase, b.by_phase);
  EXPECT_EQ(a.iq_asked_without_column, b.iq_asked_without_column);
}

// Chunks far shorter than a line (most hold no line start), a few lines, and
// the usual size.
constexpr std::size_t chunk_sizes[] = {40, 1000, std::size_t{256} * 1024};

figure_reading on_threads(std::size_t chunk_bytes) {
  figure_reading r;
  r.threads = 3;
  r.min_points = 1;
  r.chunk_bytes = chunk_bytes;
  return r;
}

struct option_case {
  const char* what;
  map_shape shape;
  void (*set)(figure_options&);
};

const option_case option_cases[] = {
    {"one cubic phase in degrees: the page's colours", {false, true, false, false}, nullptr},
    {"two phases with points not indexed", {false, false, true, true}, nullptr},
    {"--min-ci and --min-iq",
     {false, false, true, true},
     [](figure_options& o) {
       o.min_ci = 0.4f;
       o.min_iq = 50.0f;
     }},
    {"--phase-map, --y-up and a background",
     {false, true, true, true},
     [](figure_options& o) {
       o.phase_map = true;
       o.y_up = true;
       o.background = rgb8{32, 48, 64};
     }},
    {"--all-points", {false, false, true, true}, [](figure_options& o) { o.all_points = true; }},
    {"HEX, two phases, not indexed, --boundaries",
     {true, false, true, true},
     [](figure_options& o) { o.boundaries = true; }},
    {"HEX in degrees along x",
     {true, true, false, true},
     [](figure_options& o) { o.direction = sample_axis::x; }},
};

TEST(figure_threads, give_the_map_read_in_order_for_every_option) {
  for (const option_case& c : option_cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    input_for(c.shape).write_to(dir);
    dir.write("scan_001.ang", map_text(c.shape));
    figure_options options;
    if (c.set != nullptr) c.set(options);
    const read_outcome one = read_map(dir, options, {});
    ASSERT_TRUE(one.map) << one.error;
    EXPECT_FALSE(one.map->parsed_on_threads);
    for (const std::size_t chunk_bytes : chunk_sizes) {
      SCOPED_TRACE("chunks of " + std::to_string(chunk_bytes) + " bytes");
      const read_outcome all = read_map(dir, options, on_threads(chunk_bytes));
      ASSERT_TRUE(all.map) << all.error;
      EXPECT_TRUE(all.map->parsed_on_threads);
      expect_same_map(*one.map, *all.map);
    }
  }
}

// Changes to the text of a map that the chunks leave to the reading in order.
struct edit_case {
  const char* what;
  std::string (*edit)(std::string text);
  bool readable;  // the map still gives a figure
};

// The data line `n` (0-based) of a map's text, as [begin, end) offsets.
std::pair<std::size_t, std::size_t> data_line(const std::string& text, int n) {
  std::size_t at = 0;
  while (text[at] == '#') at = text.find('\n', at) + 1;
  for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
  return {at, text.find('\n', at)};
}

const edit_case edit_cases[] = {
    {"a map that ends early", [](std::string t) { return t.substr(0, data_line(t, 1000).first); },
     false},
    {"a map that ends inside a point",
     [](std::string t) { return t.substr(0, data_line(t, 1000).first + 12); }, false},
    {"text where a number is due",
     [](std::string t) { return t.replace(data_line(t, 900).first + 2, 1, "x"); }, false},
    {"a point written over two lines",
     [](std::string t) {
       const std::size_t at = t.find(' ', data_line(t, 700).first + 30);
       return t.replace(at, 1, "\n");
     },
     true},
    {"a point far from the others",
     [](std::string t) {
       const auto [begin, end] = data_line(t, 1200);
       return t.replace(begin, end - begin, "0.1 0.2 0.3 900000 4 50 0.9 1 0 1.0");
     },
     false},
    {"a point far from the others, then text where a number is due",
     [](std::string t) {
       const auto [begin, end] = data_line(t, 300);
       t.replace(begin, end - begin, "0.1 0.2 0.3 900000 4 50 0.9 1 0 1.0");
       return t.replace(data_line(t, 1100).first + 2, 1, "x");
     },
     false},
    {"a first point without a finite x: the next one is the origin of the cells",
     [](std::string t) {
       const std::size_t at = t.find(' ', t.find(' ', t.find(' ', data_line(t, 0).first) + 1) + 1);
       return t.replace(at + 1, t.find(' ', at + 1) - at - 1, "NaN");
     },
     true},
    {"points before the first, which grow the image",
     [](std::string t) {
       const auto [begin, end] = data_line(t, 500);
       t.replace(begin, end - begin, "0.1 0.2 0.3 -6 -3 50 0.9 1 0 1.0");
       const auto [b2, e2] = data_line(t, 1300);
       return t.replace(b2, e2 - b2, "0.3 0.2 0.1 44 -2 50 0.9 2 0 1.0");
     },
     true},
    {"blank lines and a carriage return",
     [](std::string t) {
       t.insert(data_line(t, 600).first, "\n  \t\n");
       return t.replace(data_line(t, 800).second, 1, "\r\n");
     },
     true},
};

TEST(figure_threads, report_what_the_reading_in_order_reports) {
  // A row more than input.txt asks for: a line the chunks passed over would
  // shift the points instead of ending the map early.
  const map_shape shape{false, false, true, true, 40, 37, 1};
  for (const edit_case& c : edit_cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    input_for(shape).write_to(dir);
    dir.write("scan_001.ang", c.edit(map_text(shape)));
    const figure_options options;
    const read_outcome one = read_map(dir, options, {});
    EXPECT_EQ(one.map.has_value(), c.readable) << one.error;
    for (const std::size_t chunk_bytes : chunk_sizes) {
      SCOPED_TRACE("chunks of " + std::to_string(chunk_bytes) + " bytes");
      const read_outcome all = read_map(dir, options, on_threads(chunk_bytes));
      EXPECT_EQ(all.error, one.error);
      ASSERT_EQ(all.map.has_value(), one.map.has_value());
      if (one.map) expect_same_map(*one.map, *all.map);
    }
  }
}

// A map with a point the image cannot hold and a line that is no point: the
// error is that of the one nearer the top of the file, as when each is alone,
// whichever thread meets its fault first.
TEST(figure_threads, report_the_first_fault_of_the_file) {
  const map_shape shape{false, false, true, true, 40, 37, 1};
  const auto far_point = [](std::string t, int line) {
    const auto [begin, end] = data_line(t, line);
    return t.replace(begin, end - begin, "0.1 0.2 0.3 900000 4 50 0.9 1 0 1.0");
  };
  const auto text = [](std::string t, int line) {
    return t.replace(data_line(t, line).first + 2, 1, "x");
  };
  temp_dir dir;
  input_for(shape).write_to(dir);
  const auto error_of = [&dir](const std::string& map, const figure_reading& reading) {
    dir.write("scan_001.ang", map);
    return read_map(dir, figure_options{}, reading).error;
  };
  const std::string plain = map_text(shape);
  for (const figure_reading& reading : {figure_reading{}, on_threads(1000)}) {
    const std::string far_alone = error_of(far_point(plain, 300), reading);
    const std::string text_alone = error_of(text(plain, 300), reading);
    ASSERT_NE(far_alone, "");
    ASSERT_NE(text_alone, "");
    ASSERT_NE(far_alone, text_alone);
    EXPECT_EQ(error_of(text(far_point(plain, 300), 1100), reading), far_alone);
    EXPECT_EQ(error_of(far_point(text(plain, 300), 1100), reading), text_alone);
  }
}

int cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

std::string read_bytes(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string bytes;
  if (f == nullptr) return bytes;
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

TEST(figure_threads, write_the_same_files_on_one_cpu_as_on_all) {
  if (cpus() < 2) GTEST_SKIP() << "one CPU: the map is read in order either way";
  // Maps of 250000 points and more, which are read on threads when the CPUs allow.
  const map_shape shapes[] = {{true, false, true, true, 500, 500},
                              {false, true, false, true, 500, 500}};
  for (const map_shape& shape : shapes) {
    SCOPED_TRACE(shape.hex ? "HEX, two phases, not indexed" : "SQR in degrees, not indexed");
    temp_dir dir;
    input_for(shape).write_to(dir);
    dir.write("scan_001.ang", map_text(shape));
    const std::vector<std::string> args = {"--format",     "png,pdf,svg,eps", "--dpi", "100",
                                           "--boundaries", "--background",    "grey"};
    run_options one_cpu;
    one_cpu.prefix = {"taskset", "-c", "0"};
    one_cpu.args = args;
    const tool_result one = run_tool(dir.path(), one_cpu, TJMAP_FIGURE_BINARY);
    ASSERT_EQ(one.exit_status, 0) << one.err;
    for (const char* suffix : {"png", "pdf", "svg", "eps"}) {
      fs::rename(dir / (std::string("fig_scan_001.") + suffix),
                 dir / (std::string("one.") + suffix));
    }
    run_options all_cpus;
    all_cpus.args = args;
    const tool_result all = run_tool(dir.path(), all_cpus, TJMAP_FIGURE_BINARY);
    ASSERT_EQ(all.exit_status, 0) << all.err;
    EXPECT_EQ(all.out, one.out);
    EXPECT_EQ(all.err, one.err);
    EXPECT_NE(one.out.find("points not indexed"), std::string::npos) << one.out;
    for (const char* suffix : {"png", "pdf", "svg", "eps"}) {
      const std::string a = read_bytes(dir / (std::string("one.") + suffix));
      const std::string b = read_bytes(dir / (std::string("fig_scan_001.") + suffix));
      EXPECT_FALSE(a.empty()) << suffix;
      EXPECT_TRUE(a == b) << suffix << " differs";
    }
  }
}

}  // namespace
}  // namespace tjmap::testing
