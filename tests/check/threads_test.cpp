// tjmap-check on every CPU against tjmap-check on one (taskset -c 0, where it reads,
// surveys and scans everything in order): the same report and exit status, byte
// for byte, for a HEX map large enough to be read and scanned on threads and for a
// series of small maps read ahead, with findings of every kind, the read stopping
// at a line, and the same mistakes in several maps.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

bool can_pin() {
  temp_dir dir;
  return run_tool(dir.path(), {{"taskset", "-c", "0"}, {}, 0}, "/bin/true").exit_status == 0;
}

std::string input_text(int grid_type, int first, int last, int rows, int cols_odd, int cols_even,
                       int tj_mode, float y_scale) {
  char text[512];
  std::snprintf(text, sizeof text,
                "scan   ang_stem\n%d   tj_mode\nseg   txt_stem\n%d   first_index\n%d   "
                "last_index\n%d   grid_type\n1.0   x_step\n1.0   y_step\n%d   n_rows\n%d   "
                "n_cols_odd\n%d   n_cols_even\n50   x_offset\n0   y_offset\n1.0   x_scale\n%g   "
                "y_scale\n0   in_radians\n",
                tj_mode, first, last, grid_type, rows, cols_odd, cols_even,
                static_cast<double>(y_scale));
  return text;
}

// A map of `rows` rows, y = row - 1; HEX rows alternate `cols` + 1 and `cols` points
// (the even ones half a step to the right), SQR rows hold `cols`. Angles in
// degrees, one grain per block of 50 x 50 points. `point` may change a point's line.
std::string map_text(int rows, int cols, bool hex,
                     const std::function<void(int, int, std::string&)>& point = {}) {
  std::string text = "# a map\n# x y in columns 4 and 5\n";
  char line[128];
  for (int j = 0; j < rows; ++j) {
    const bool long_row = hex && j % 2 == 0;
    const int n = long_row || !hex ? cols + (hex ? 1 : 0) : cols;
    for (int k = 0; k < n; ++k) {
      const float x = static_cast<float>(k) + (hex && !long_row ? 0.5f : 0.0f);
      std::snprintf(line, sizeof line, "%d.5 %d.25 %d %g %d\n", 10 + j / 50, 20 + k / 50, 30,
                    static_cast<double>(x), j);
      std::string l = line;
      if (point) point(j + 1, k + 1, l);
      text += l;
    }
  }
  return text;
}

std::string segment_rows(int n, float x, float y) {
  std::string out = "# grain_a grain_b grain_c angle length layer x1 y1 x2 y2\n";
  char line[128];
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line, "%d 2 3 62.5 2.75 1 %g %g %g %g\n", i, static_cast<double>(x),
                  static_cast<double>(y), static_cast<double>(x + 1), static_cast<double>(y));
    out += line;
  }
  return out;
}

struct threads_case {
  const char* name;
  std::function<void(const temp_dir&)> make;
  std::vector<std::string> lines;  // lines the report holds
  int status;
};

const threads_case cases[] = {
    {"a HEX map of 1500 rows (17 MB, surveyed on threads too): dots that would not print in "
     "the middle and at the end",
     [](const temp_dir& d) {
       d.write("input.txt", input_text(0, 1, 1, 1500, 501, 500, 0, 200.0f));
       // Row 300's 17th point far to the right, row 451's first with a NaN angle;
       // from row 501 on (y 500 x 200) every dot is beyond the field.
       d.write("scan_001.ang", map_text(1500, 500, true, [](int j, int k, std::string& l) {
                 if (j == 300 && k == 17) l = "10.5 20.25 30 1e+06 299\n";
                 if (j == 451 && k == 1) l = "nan 20.25 30 0 450\n";
               }));
       d.write("seg_001.txt", segment_rows(6, 3.0f, 4.0f));
     },
     {"map_scan_001.ps: warning: 500002 dots would print as asterisks, NaN or Infinity (first "
      "at row 300, column 17): PostScript interpreters cannot draw such a page; check x_scale, "
      "y_scale, the offsets and the map's numbers",
      "input.txt:14: warning: the page spans x 49.5 to 550, y -0.5 to 99800.5: it fits neither "
      "A4 (595 x 842) nor Letter (612 x 792); lower x_scale and y_scale, or move it with "
      "x_offset and y_offset (scan_001.ang)"},
     2},
    {"a HEX map of 600 rows: text where a number is due in row 400",
     [](const temp_dir& d) {
       d.write("input.txt", input_text(0, 1, 1, 600, 501, 500, 0, 1.0f));
       d.write("scan_001.ang", map_text(600, 500, true, [](int j, int k, std::string& l) {
                 if (j == 400 && k == 3) l = "10.5 x 30 2 399\n";
               }));
       d.write("seg_001.txt", segment_rows(6, 3.0f, 4.0f));
     },
     {"scan_001.ang:199705: error: expected a number in a map point (5 numbers), found \"x\"",
      "input.txt:9: warning: n_rows is 600, but the map holds 399 complete rows and 2 points of "
      "another; set n_rows to 399 (scan_001.ang)"},
     1},
    {"a series of 24 small maps with mistakes in some",
     [](const temp_dir& d) {
       d.write("input.txt", input_text(1, 1, 24, 30, 40, 40, 1, 1.0f));
       for (int i = 1; i <= 24; ++i) {
         char ang[32], txt[32];
         std::snprintf(ang, sizeof ang, "scan_%03d.ang", i);
         std::snprintf(txt, sizeof txt, "seg_%03d.txt", i);
         if (i == 5) continue;  // no map
         std::string map = map_text(30, 40, false, [i](int j, int k, std::string& l) {
           if (i == 3 && j == 12 && k == 7) l = "10.5 20.25 30 1e+06 11\n";
           if (i == 18 && j == 20 && k == 1) l = "10.5 20.25 30\n";
         });
         if (i == 11 || i == 12) map = map_text(31, 40, false);  // a row more
         d.write(ang, map);
         std::string rows = segment_rows(i == 9 ? 7 : 6, 3.0f, 4.0f);
         if (i == 8) rows += "\n";
         if (i != 14) d.write(txt, rows);
       }
     },
     {"input.txt:14: warning: the page spans x 49.5 to 149, y -0.5 to 71: it fits neither A4 "
      "(595 x 842) nor Letter (612 x 792); lower x_scale and y_scale, or move it with x_offset "
      "and y_offset (scan_001.ang to scan_024.ang, 22 maps)",
      "map_scan_003.ps: warning: 1 dots would print as asterisks, NaN or Infinity (first at row "
      "12, column 7): PostScript interpreters cannot draw such a page; check x_scale, y_scale, "
      "the offsets and the map's numbers",
      "scan_005.ang: error: does not exist: tjmap would create it empty and stop with an error "
      "(ang_stem, input.txt:1)",
      "seg_008.txt:8: error: blank line where segment row 7 belongs: every line after the header "
      "is one segment row of 10 numbers",
      "input.txt:9: warning: n_rows is 30, but the map holds 31 complete rows: row 31 would not "
      "be drawn; set n_rows to 31 (scan_011.ang to scan_012.ang, 2 maps)",
      "scan_018.ang: error: the file ends after line 1202 in map point 1200 of 1200 (row 30, "
      "column 40); input.txt asks for 1200 points: n_rows 30 x n_cols_even 40",
      "summary: 3 errors, 7 warnings, 1 note (file numbers 1 to 24)",
      "tjmap would stop at file number 5 (scan_005.ang) with an error (status 1), after writing 4 "
      "pages"},
     1},
};

TEST(threads, every_cpu_reports_as_one_cpu) {
  if (usable_cpus() < 2 || !can_pin()) GTEST_SKIP() << "needs two CPUs and taskset";
  for (const threads_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    c.make(dir);
    const tool_result all = run_tool(dir.path(), {}, TJMAP_CHECK_BINARY);
    const tool_result one =
        run_tool(dir.path(), {{"taskset", "-c", "0"}, {}, 0}, TJMAP_CHECK_BINARY);
    EXPECT_EQ(all.out, one.out);
    EXPECT_EQ(all.err, one.err);
    EXPECT_EQ(all.exit_status, one.exit_status);
    EXPECT_EQ(all.exit_status, c.status);
    for (const std::string& line : c.lines) {
      EXPECT_NE(all.out.find(line + "\n"), std::string::npos) << line << "\nin\n" << all.out;
    }
  }
}

}  // namespace
}  // namespace tjmap::testing
