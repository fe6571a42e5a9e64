// tjmap-junctions end to end: small series through tjmap-junctions, then tjmap
// and tjmap-check on its folder; the same files on one CPU and on all; outputs
// replaced only with --force; inputs that stop the run with one error line and
// no file of that file number left; the command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

const std::string junctions_binary = TJMAP_JUNCTIONS_BINARY;

tool_result junctions(const fs::path& dir, std::vector<std::string> args = {},
                      std::vector<std::string> prefix = {}) {
  run_options o;
  o.args = std::move(args);
  o.prefix = std::move(prefix);
  return run_tool(dir, o, junctions_binary);
}

void copy_example(const temp_dir& dir, const std::string& example) {
  for (const auto& entry :
       fs::directory_iterator(fs::path(TJMAP_SOURCE_DIR) / "examples" / example)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".ang") || name == "input.txt") fs::copy_file(entry.path(), dir / name);
  }
}

// Every file under `root` (relative name -> content).
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      out[fs::relative(entry.path(), root).string()] = read_file(entry.path());
  }
  return out;
}

std::size_t count_lines(const std::string& text, const std::string& starting = "") {
  std::size_t n = 0, at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line =
        text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (starting.empty() || line.rfind(starting, 0) == 0) ++n;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return n;
}

struct example_case {
  const char* example;
  const char* stem;
  int file_numbers;
};

void PrintTo(const example_case& c, std::ostream* out) {
  *out << c.example;
}

class series : public ::testing::TestWithParam<example_case> {};

TEST_P(series, goes_through_tjmap_junctions_then_tjmap_and_tjmap_check_without_a_finding) {
  const example_case& c = GetParam();
  const temp_dir dir;
  copy_example(dir, c.example);
  const tool_result run = junctions(dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(count_lines(run.out, c.stem), static_cast<std::size_t>(c.file_numbers)) << run.out;
  const fs::path out = dir / "junctions";
  for (int i = 1; i <= c.file_numbers; ++i) {
    const std::string n = "00" + std::to_string(i);
    for (const std::string& name : {"grains_" + n + ".ang", "grains_" + n + ".txt",
                                    "junctions_" + n + ".csv", "grains_" + n + ".csv"}) {
      EXPECT_TRUE(fs::exists(out / name)) << name;
    }
    // Three segment rows per junction without a flag of edge, not_indexed or an
    // unsound fit (the example's input.txt is plain mode, or the rows are left to
    // matching).
    const std::string table = read_file(out / ("junctions_" + n + ".csv"));
    std::size_t drawn = 0;
    for (std::size_t at = table.find('\n') + 1; at < table.size();) {
      const std::size_t end = table.find('\n', at);
      const std::string row = table.substr(at, end - at);
      bool left_out = false;
      for (const char* flag :
           {"edge", "not_indexed", "close_arms", "wide_angle", "at_limit", "off_boundary"}) {
        left_out = left_out || row.find(flag) != std::string::npos;
      }
      if (!left_out) ++drawn;
      at = end + 1;
    }
    EXPECT_GT(drawn, 10u);
    const std::string segments = read_file(out / ("grains_" + n + ".txt"));
    const std::string input = read_file(dir / "input.txt");
    const bool plain = input.substr(input.find('\n') + 1, 2) == "0 ";
    const std::size_t rows = count_lines(segments) - count_lines(segments, "#");
    EXPECT_EQ(rows, plain ? 3 * drawn : rows - rows % 6);
    // The console's count is that of the junctions the segment file holds: in
    // matched mode those matched in the next section, none for the last map.
    const std::string map = std::string(c.stem) + n + ".ang: ";
    const std::size_t line = run.out.find(map);
    ASSERT_NE(line, std::string::npos) << run.out;
    const std::string console_line = run.out.substr(line, run.out.find('\n', line) - line);
    const std::string counted =
        ", " + std::to_string(plain ? rows / 3 : rows / 6) + " drawn in junctions/grains_" + n;
    EXPECT_NE(console_line.find(counted), std::string::npos) << console_line;
    if (!plain && i == c.file_numbers) {
      EXPECT_EQ(rows, 0u);
    }
  }
  const tool_result page = run_tool(out);
  EXPECT_EQ(page.exit_status, 0) << page.err;
  EXPECT_TRUE(page.out.ends_with(complete)) << page.out;
  EXPECT_EQ(page.out.find("too many"), std::string::npos);
  EXPECT_TRUE(fs::exists(out / "map_grains_001.ps"));
  const tool_result check = run_tool(out, {}, TJMAP_CHECK_BINARY);
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("0 errors, 0 warnings"), std::string::npos) << check.out;
}

INSTANTIATE_TEST_SUITE_P(examples, series,
                         ::testing::Values(example_case{"plain", "hexscan_", 2},
                                           example_case{"matched", "scan_", 3}));

TEST(run, writes_the_same_files_on_one_cpu_as_on_all) {
  // The examples and a map large enough (250000 points or more) to be read,
  // joined into grains and formatted on threads.
  const temp_dir dir;
  copy_example(dir, "matched");
  std::string input = read_file(dir / "input.txt");
  const tool_result gen = run_tool(dir.path(),
                                   {{},
                                    {"--out", "big", "--rows", "520", "--cols", "500", "--grains",
                                     "1500", "--mode", "plain", "--quiet"}},
                                   TJMAP_GEN_BINARY);
  ASSERT_EQ(gen.exit_status, 0) << gen.err;
  // The same map with commas among the values and exponents on a few lines,
  // which the threads read as the reading in order does.
  const tool_result irregular =
      run_tool(dir.path(),
               {{},
                {"--out", "irregular", "--rows", "520", "--cols", "500", "--grains", "1500",
                 "--mode", "plain", "--irregular", "--quiet"}},
               TJMAP_GEN_BINARY);
  ASSERT_EQ(irregular.exit_status, 0) << irregular.err;
  const auto both = [&](const fs::path& where) {
    const tool_result one = junctions(where, {"--out", "one", "--threads", "1", "--point-grains"},
                                      {"taskset", "-c", "0"});
    const tool_result all = junctions(where, {"--out", "all", "--point-grains"});
    ASSERT_EQ(one.exit_status, 0) << one.err;
    ASSERT_EQ(all.exit_status, 0) << all.err;
    std::string all_out = all.out, one_out = one.out;
    for (std::string* s : {&all_out, &one_out}) {
      for (std::size_t at; (at = s->find("all/")) != std::string::npos;) s->replace(at, 4, "X/");
      for (std::size_t at; (at = s->find("one/")) != std::string::npos;) s->replace(at, 4, "X/");
    }
    EXPECT_EQ(one_out, all_out);
    const auto a = files_under(where / "one"), b = files_under(where / "all");
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, content] : a) {
      ASSERT_TRUE(b.count(name)) << name;
      EXPECT_TRUE(content == b.at(name)) << name << " differs";
    }
  };
  both(dir.path());
  both(dir / "big");
  both(dir / "irregular");
  // The irregular lines change no value: the same files as the map without them.
  const auto plain = files_under(dir / "big" / "all"), odd = files_under(dir / "irregular" / "all");
  ASSERT_EQ(plain.size(), odd.size());
  for (const auto& [name, content] : plain) {
    ASSERT_TRUE(odd.count(name)) << name;
    EXPECT_TRUE(content == odd.at(name)) << name << " differs";
  }
  // The large map: one grain number per point.
  const std::string points = read_file(dir / "big" / "all" / "points_001.txt");
  EXPECT_EQ(count_lines(points), 520u * 500u);
}

// A map's data lines in another order, its header first as it was: "sorted" by
// y, then x; "shuffled" at random.
std::string reorder_map(const std::string& map, bool sorted) {
  std::vector<std::string> header, data;
  std::istringstream in(map);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind('#', 0) == 0) {
      header.push_back(line);
    } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
      data.push_back(line);
    }
  }
  if (sorted) {
    const auto place = [](const std::string& line) {
      std::istringstream values(line);
      double v[5] = {0, 0, 0, 0, 0};
      for (double& x : v) values >> x;
      return std::make_tuple(v[4], v[3]);
    };
    std::stable_sort(data.begin(), data.end(), [&](const std::string& a, const std::string& b) {
      return place(a) < place(b);
    });
  } else {
    std::mt19937 random(20270104);
    std::shuffle(data.begin(), data.end(), random);
  }
  std::string out;
  for (const auto* lines : {&header, &data}) {
    for (const std::string& line : *lines) out += line + "\n";
  }
  return out;
}

TEST(run, puts_each_point_at_the_cell_of_its_x_and_y_in_any_order_of_the_lines) {
  // HEX maps, a SQR map read and joined on threads, and a piece of a real map whose rows
  // are out of order (row 2 starts at its eighth point, its first seven come
  // after row 12): as written, sorted and shuffled, the same console and files.
  struct order_case {
    const char* name;
    std::function<void(const temp_dir&)> make;
  };
  const order_case cases[] = {
      {"HEX example", [](const temp_dir& d) { copy_example(d, "plain"); }},
      {"SQR map of 260000 points",
       [](const temp_dir& d) {
         const tool_result gen = run_tool(d.path(),
                                          {{},
                                           {"--out", ".", "--rows", "520", "--cols", "500",
                                            "--grains", "1500", "--mode", "plain", "--quiet"}},
                                          TJMAP_GEN_BINARY);
         ASSERT_EQ(gen.exit_status, 0) << gen.err;
       }},
      {"real map out of order", [](const temp_dir& d) {
         fs::copy_file(
             fs::path(TJMAP_SOURCE_DIR) / "tests/junctions/real-ang/Out_Of_Order_crop.ang",
             d / "ooo_001.ang");
         d.write("input.txt", "ooo\n0\nooo\n1\n1\n1\n0.25\n0.25\n12\n64\n64\n100\n100\n4\n4\n1\n");
       }}};
  for (const order_case& c : cases) {
    const temp_dir given, sorted, shuffled;
    c.make(given);
    std::vector<std::string> maps;
    for (const auto& entry : fs::directory_iterator(given.path())) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".ang")) maps.push_back(name);
    }
    ASSERT_FALSE(maps.empty()) << c.name;
    for (const temp_dir* d : {&sorted, &shuffled}) {
      fs::copy_file(given / "input.txt", *d / "input.txt");
      for (const std::string& m : maps) {
        const std::string text = read_file(given / m);
        const std::string other = reorder_map(text, d == &sorted);
        if (d == &shuffled) {
          EXPECT_NE(other, text) << c.name;
        }
        d->write(m, other);
      }
    }
    const tool_result want = junctions(given.path(), {"--point-grains"});
    ASSERT_EQ(want.exit_status, 0) << c.name << ": " << want.err;
    const auto files = files_under(given / "junctions");
    for (const temp_dir* d : {&sorted, &shuffled}) {
      const tool_result got = junctions(d->path(), {"--point-grains"});
      EXPECT_EQ(got.exit_status, 0) << c.name;
      EXPECT_EQ(got.out, want.out) << c.name;
      EXPECT_EQ(got.err, want.err) << c.name;
      const auto got_files = files_under(*d / "junctions");
      ASSERT_EQ(got_files.size(), files.size()) << c.name;
      for (const auto& [name, content] : files) {
        EXPECT_TRUE(got_files.count(name) && got_files.at(name) == content)
            << c.name << ": " << name << " differs";
      }
    }
    // The grain map is in order: tjmap draws it, and tjmap-check finds no error
    // and rows that follow one another (the generated run's scales leave gaps
    // between the dots, a warning).
    const fs::path out = given / "junctions";
    const tool_result page = run_tool(out);
    EXPECT_EQ(page.exit_status, 0) << c.name << ": " << page.err;
    EXPECT_TRUE(page.out.ends_with(complete)) << c.name << ": " << page.out;
    const tool_result check = run_tool(out, {}, TJMAP_CHECK_BINARY);
    EXPECT_NE(check.exit_status, 1) << c.name << ": " << check.out << check.err;
    EXPECT_EQ(check.out.find("no grid of rows"), std::string::npos) << c.name << ": " << check.out;
    EXPECT_NE(check.out.find("summary: 0 errors"), std::string::npos)
        << c.name << ": " << check.out;
  }
}

TEST(run, replaces_existing_outputs_only_with_force) {
  const temp_dir dir;
  copy_example(dir, "plain");
  ASSERT_EQ(junctions(dir.path()).exit_status, 0);
  const auto before = files_under(dir / "junctions");
  const tool_result again = junctions(dir.path(), {"--threshold", "10"});
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(
      again.err,
      "tjmap-junctions: error: junctions/grains_001.ang: exists already: --force replaces it\n");
  EXPECT_EQ(files_under(dir / "junctions"), before);
  const tool_result forced = junctions(dir.path(), {"--threshold", "10", "--force"});
  EXPECT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_NE(files_under(dir / "junctions"), before);
}

TEST(run, never_writes_over_its_own_input) {
  // Maps named grains_NNN.ang and --out .: the outputs would be the inputs.
  const temp_dir dir;
  copy_example(dir, "plain");
  for (const char* n : {"001", "002"}) {
    fs::rename(dir / (std::string("hexscan_") + n + ".ang"),
               dir / (std::string("grains_") + n + ".ang"));
  }
  std::string input = read_file(dir / "input.txt");
  input.replace(0, 7, "grains ");
  write_file(dir / "input.txt", input);
  const auto before = files_under(dir.path());
  const tool_result run = junctions(dir.path(), {"--out", ".", "--force"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "tjmap-junctions: error: ./grains_001.ang: is the run's input grains_001.ang: choose "
            "another output folder with --out\n");
  EXPECT_EQ(files_under(dir.path()), before);
}

// A raw map with IQ, CI and phase columns: 4 x 4 SQR, two grains; `place`
// gives point i (0-based) other x and y.
std::string raw_map(int phase_of_last = 1, int lines = 16,
                    std::function<void(int i, std::string& x, std::string& y)> place = {}) {
  std::string map =
      "# Phase 1\n# MaterialName Iron\n# Symmetry 43\n# GRID: SqrGrid\n# XSTEP: 1\n# YSTEP: 1\n"
      "# NCOLS_ODD: 4\n# NCOLS_EVEN: 4\n# NROWS: 4\n";
  for (int i = 0; i < lines; ++i) {
    const int j = i / 4, k = i % 4;
    const char* angles = k < 2 ? "0.1 0.2 0.3" : "1.1 0.7 2.0";
    std::string x = std::to_string(k), y = std::to_string(j);
    if (place) place(i, x, y);
    map += std::string(angles) + " " + x + " " + y + " 100 " + (i == 5 ? "-1" : "0.9") + " " +
           std::to_string(i == lines - 1 ? phase_of_last : 1) + "\n";
  }
  return map;
}

const std::string raw_input = "raw\n0\nraw\n1\n2\n1\n1\n1\n4\n4\n4\n10\n10\n10\n10\n1\n";

struct failure_case {
  const char* sentence;
  std::function<void(const temp_dir&)> spoil;
  std::string error;  // standard error, whole
};

void PrintTo(const failure_case& c, std::ostream* out) {
  *out << c.sentence;
}

class failing_run : public ::testing::TestWithParam<failure_case> {};

TEST_P(failing_run, reports_one_error_and_leaves_no_file_of_that_file_number) {
  const failure_case& c = GetParam();
  const temp_dir dir;
  dir.write("input.txt", raw_input);
  dir.write("raw_001.ang", raw_map());
  dir.write("raw_002.ang", raw_map());
  c.spoil(dir);
  std::vector<std::string> prefix;
  std::string program = junctions_binary;
  if (std::string(c.sentence).find("read-only") != std::string::npos && ::geteuid() == 0) {
    // Root writes into any folder: run as an unprivileged user.
    fs::permissions(dir.path(), fs::perms::all);
    fs::copy_file(junctions_binary, dir / ".tjmap-junctions");
    program = (dir / ".tjmap-junctions").string();
    prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  run_options o;
  o.prefix = prefix;
  const tool_result run = run_tool(dir.path(), o, program);
  EXPECT_EQ(run.exit_status, 1) << c.sentence;
  EXPECT_EQ(run.err, c.error) << c.sentence;
  // Nothing of file number 2, nor a temporary file nor the lock; file number 1
  // complete, and the folder's input.txt and summary for it alone (last file
  // number 1), so that tjmap draws what was kept.
  ASSERT_TRUE(fs::exists(dir / "junctions")) << c.sentence;
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "junctions")) {
    names.insert(entry.path().filename().string());
  }
  if (std::string(c.sentence).find("read-only") != std::string::npos) {
    EXPECT_EQ(names, std::set<std::string>{}) << c.sentence;
    return;
  }
  EXPECT_EQ(names, (std::set<std::string>{"grains_001.ang", "grains_001.csv", "grains_001.txt",
                                          "input.txt", "junctions_001.csv", "summary.csv"}))
      << c.sentence;
  const std::string input = read_file(dir / "junctions" / "input.txt");
  EXPECT_NE(input.find("\n1              last file number\n"), std::string::npos) << input;
  const std::string summary = read_file(dir / "junctions" / "summary.csv");
  EXPECT_EQ(count_lines(summary), 2u) << summary;
  EXPECT_EQ(summary.substr(summary.find('\n') + 1, 14), "1,raw_001.ang,") << summary;
}

INSTANTIATE_TEST_SUITE_P(
    rows, failing_run,
    ::testing::Values(
        failure_case{
            "a missing map", [](const temp_dir& d) { fs::remove(d / "raw_002.ang"); },
            "tjmap-junctions: error: raw_002.ang: cannot open: No such file or directory\n"},
        failure_case{
            "a map that ends early",
            [](const temp_dir& d) { d.write("raw_002.ang", raw_map(1, 14)); },
            "tjmap-junctions: error: raw_002.ang: the file ends after line 23 in map point "
            "15 of 16 (row 4, column 3); input.txt asks for 16 points: n_rows 4 x "
            "n_cols_even 4\n"},
        failure_case{
            "an unknown phase", [](const temp_dir& d) { d.write("raw_002.ang", raw_map(3)); },
            "tjmap-junctions: error: raw_002.ang:25: map point 16 has phase index 3, which "
            "names no phase of the header (phases 1)\n"},
        failure_case{"a point between the cells",
                     [](const temp_dir& d) {
                       d.write("raw_002.ang",
                               raw_map(1, 16, [](int i, std::string& x, std::string&) {
                                 if (i == 6) x = "2.5";
                               }));
                     },
                     "tjmap-junctions: error: raw_002.ang:16: map point 7 at x 2.5, y 1 lies "
                     "between the cells of input.txt's grid (x_step 1, y_step 1, n_rows 4 x "
                     "n_cols_even 4, from x 0, y 0): tjmap-junctions puts each point at the cell "
                     "its x and y give\n"},
        failure_case{"a point outside the grid",
                     [](const temp_dir& d) {
                       d.write("raw_002.ang",
                               raw_map(1, 16, [](int i, std::string& x, std::string&) {
                                 if (i == 15) x = "4";
                               }));
                     },
                     "tjmap-junctions: error: raw_002.ang:25: map point 16 at x 4, y 3 lies "
                     "outside input.txt's grid (x_step 1, y_step 1, n_rows 4 x n_cols_even 4, "
                     "from x 0, y 0): tjmap-junctions puts each point at the cell its x and y "
                     "give\n"},
        failure_case{"a step that does not fit the points",
                     [](const temp_dir& d) {
                       d.write("raw_002.ang",
                               raw_map(1, 16, [](int i, std::string& x, std::string&) {
                                 x = std::to_string(2 * (i % 4));
                               }));
                     },
                     "tjmap-junctions: error: raw_002.ang:12: map point 3 at x 4, y 0 lies "
                     "outside input.txt's grid (x_step 1, y_step 1, n_rows 4 x n_cols_even 4, "
                     "from x 0, y 0): tjmap-junctions puts each point at the cell its x and y "
                     "give; the points lie 2 apart along a row and 1 between rows: x_step 2 "
                     "(line 7) in input.txt would fit them\n"},
        failure_case{
            "degrees in a radian run",
            [](const temp_dir& d) {
              std::string map = raw_map();
              for (std::size_t at = 0; (at = map.find("0.1 0.2 0.3", at)) != std::string::npos;) {
                map.replace(at, 11, "10 20 30");
              }
              for (std::size_t at = 0; (at = map.find("1.1 0.7 2.0", at)) != std::string::npos;) {
                map.replace(at, 11, "1.1 0.7 200");
              }
              d.write("raw_002.ang", map);
            },
            "tjmap-junctions: error: raw_002.ang: 16 of its 16 oriented points have "
            "angles beyond 2 pi + 0.01 (up to 200), which in a radian map mark points "
            "not indexed: the angles are degrees; set in_radians (line 16 of input.txt) "
            "to 0\n"},
        failure_case{"no point indexed",
                     [](const temp_dir& d) {
                       std::string map = raw_map();
                       for (std::size_t at = 0;
                            (at = map.find(" 0.9 ", at)) != std::string::npos;) {
                         map.replace(at, 5, " -1 ");
                       }
                       d.write("raw_002.ang", map);
                     },
                     "tjmap-junctions: error: raw_002.ang: none of its 16 points is indexed (16 "
                     "by CI below the minimum): their CI lies below 0: lower --min-ci\n"},
        failure_case{"a cell given twice",
                     [](const temp_dir& d) {
                       d.write("raw_002.ang",
                               raw_map(1, 16, [](int i, std::string& x, std::string& y) {
                                 if (i == 9) x = "0", y = "3";
                               }));
                     },
                     "tjmap-junctions: error: raw_002.ang:22: map point 13 at x 0, y 3 falls on "
                     "row 4, column 1, as map point 10 at x 0, y 3 (line 19) does: no point falls "
                     "on row 3, column 2\n"},
        failure_case{"a read-only output folder",
                     [](const temp_dir& d) {
                       fs::create_directory(d / "junctions");
                       fs::permissions(d / "junctions",
                                       fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
                     },
                     "tjmap-junctions: error: junctions/grains_001.ang: cannot create the file: "
                     "Permission denied\n"}));

// Matched mode: a failure at file number 3 keeps 1 and 2 complete, 2 written
// as the last (nothing to match it with), with the folder's input.txt and
// summary for them: what a run over file numbers 1 and 2 writes, console and
// files, on one thread and on several.
TEST(run, keeps_every_file_number_before_a_failure_in_matched_mode) {
  const temp_dir dir;
  copy_example(dir, "matched");
  const std::string input = read_file(dir / "input.txt");
  std::string to_two = input;
  const std::size_t last = to_two.find("\n3 ");
  ASSERT_NE(last, std::string::npos) << input;
  to_two.replace(last, 3, "\n2 ");
  dir.write("input.txt", to_two);
  const tool_result two = junctions(dir.path(), {"--out", "two"});
  ASSERT_EQ(two.exit_status, 0) << two.err;
  dir.write("input.txt", input);
  std::string three = read_file(dir / "scan_003.ang");
  three.resize(three.size() / 2);  // ends early
  dir.write("scan_003.ang", three);
  for (const char* threads : {"1", "2", "8"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    fs::remove_all(dir / "failed");
    const tool_result failed = junctions(dir.path(), {"--out", "failed", "--threads", threads});
    EXPECT_EQ(failed.exit_status, 1);
    EXPECT_EQ(failed.err.rfind("tjmap-junctions: error: scan_003.ang: the file ends after", 0), 0u)
        << failed.err;
    std::string console = two.out;
    for (std::size_t at; (at = console.find("two/")) != std::string::npos;) {
      console.replace(at, 4, "failed/");
    }
    EXPECT_EQ(failed.out, console);
    EXPECT_TRUE(files_under(dir / "failed") == files_under(dir / "two")) << "not as the run to 2";
  }
}

// A run that fails before it writes anything leaves no output folder it made.
TEST(run, leaves_no_folder_it_made_when_nothing_was_written) {
  const temp_dir dir;
  dir.write("input.txt", raw_input);
  dir.write("raw_002.ang", raw_map());
  const tool_result run = junctions(dir.path(), {"--out", "made/here"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "tjmap-junctions: error: raw_001.ang: cannot open: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir / "made" / "here"));
  // A folder that was there stays, as it was.
  fs::create_directories(dir / "there");
  EXPECT_EQ(junctions(dir.path(), {"--out", "there"}).exit_status, 1);
  EXPECT_TRUE(fs::is_directory(dir / "there"));
  EXPECT_TRUE(fs::is_empty(dir / "there"));
}

// One map in matched mode has no next section: the console says so, and how
// many junctions plain mode draws; a series' last map says nothing.
TEST(run, says_when_one_map_in_matched_mode_has_nothing_to_match) {
  const temp_dir dir;
  copy_example(dir, "matched");
  const tool_result series = junctions(dir.path());
  ASSERT_EQ(series.exit_status, 0) << series.err;
  EXPECT_EQ(series.out.find("no next section"), std::string::npos) << series.out;
  // The value at the start of input.txt's line `line` replaced.
  const auto set_line = [&dir](int line, const std::string& value) {
    std::string input = read_file(dir / "input.txt");
    std::size_t at = 0;
    for (int l = 1; l < line; ++l) at = input.find('\n', at) + 1;
    input.replace(at, input.find_first_of(" \t\n", at) - at, value);
    dir.write("input.txt", input);
  };
  set_line(5, "1");  // last_index: the first file number only
  const tool_result one = junctions(dir.path(), {"--force"});
  ASSERT_EQ(one.exit_status, 0) << one.err;
  set_line(2, "0");  // tj_mode: plain
  const tool_result plain = junctions(dir.path(), {"--force"});
  ASSERT_EQ(plain.exit_status, 0) << plain.err;
  const std::size_t comma = plain.out.find(" drawn in ");
  ASSERT_NE(comma, std::string::npos) << plain.out;
  const std::size_t start = plain.out.rfind(", ", comma) + 2;
  const std::string drawn = plain.out.substr(start, comma - start);
  EXPECT_NE(drawn, "0");
  EXPECT_NE(one.out.find(", 0 drawn in junctions/grains_001.txt\n"
                         "scan_001.ang: matched mode (tj_mode 1) and no next section: none of its "
                         "junctions is drawn; tj_mode 0 in input.txt draws " +
                         drawn + "\n"),
            std::string::npos)
      << one.out;
  EXPECT_EQ(plain.out.find("no next section"), std::string::npos) << plain.out;
}

// Angles all within 2 pi in a degree run: a warning, once for the series.
TEST(run, warns_once_when_a_degree_run_has_angles_within_two_pi) {
  const temp_dir dir;
  std::string input = raw_input;
  input.replace(input.size() - 2, 1, "0");  // in_radians 0
  dir.write("input.txt", input);
  dir.write("raw_001.ang", raw_map());
  dir.write("raw_002.ang", raw_map());
  const tool_result run = junctions(dir.path());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err,
            "tjmap-junctions: warning: raw_001.ang: in_radians is 0, but no angle is above 2 pi "
            "(the largest is 2): they look like radians, read here as degrees; set in_radians "
            "(line 16 of input.txt) to 1 if they are\n");
  dir.write("input.txt", raw_input);
  const tool_result radians = junctions(dir.path(), {"--force"});
  EXPECT_EQ(radians.exit_status, 0);
  EXPECT_EQ(radians.err, "");
}

// A segment file beyond tjmap's limit is named on the console and in the
// summary's note; a file number within every limit has the note "ok".
TEST(run, names_a_segment_file_beyond_tjmaps_limit) {
  if (TJMAP_MAX_SEGMENTS > 10000) GTEST_SKIP() << "a build with more segment rows";
  const temp_dir dir;
  const tool_result gen = run_tool(dir.path(),
                                   {{},
                                    {"--out", ".", "--rows", "180", "--cols", "180", "--grains",
                                     "2600", "--mode", "plain", "--quiet"}},
                                   TJMAP_GEN_BINARY);
  ASSERT_EQ(gen.exit_status, 0) << gen.err;
  const tool_result run = junctions(dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string segments = read_file(dir / "junctions" / "grains_001.txt");
  const std::size_t rows = count_lines(segments) - count_lines(segments, "#");
  ASSERT_GT(rows, std::size_t{TJMAP_MAX_SEGMENTS});
  const std::string limit = std::to_string(TJMAP_MAX_SEGMENTS);
  EXPECT_NE(run.out.find("\njunctions/grains_001.txt: " + std::to_string(rows) +
                         " segment rows, more than the " + limit +
                         " tjmap reads: tjmap stops at this map (raise TJMAP_MAX_SEGMENTS)\n"),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(read_file(dir / "junctions" / "summary.csv")
                  .ends_with(",more segment rows than tjmap reads (" + std::to_string(rows) +
                             ", TJMAP_MAX_SEGMENTS " + limit + ")\n"));
  const tool_result page = run_tool(dir / "junctions");
  EXPECT_NE(page.out.find("too many TJ segments"), std::string::npos) << page.out;
}

TEST(run, counts_points_not_indexed_by_cause) {
  const temp_dir dir;
  dir.write("input.txt", raw_input);
  dir.write("raw_001.ang", raw_map());
  std::string two = raw_map();
  two.replace(two.find("0.1 0.2 0.3"), 11, "12.566 12.566 12.566");
  // Its first point not indexed: the a point beside it, cut off from the rest of
  // a by the point of CI -1 above it, is a grain of its own (--min-size 1). Its
  // corner with a and b, beside both points not indexed, is a junction kept in
  // the table, flagged, and left out of the segment file.
  dir.write("raw_002.ang", two);
  const tool_result run = junctions(dir.path(), {"--min-size", "1"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out,
            "raw_001.ang: 16 points (1 not indexed), 2 grains, 0 junctions, 0 drawn in "
            "junctions/grains_001.txt\n"
            "raw_002.ang: 16 points (2 not indexed), 3 grains, 1 junctions, 0 drawn in "
            "junctions/grains_002.txt\n");
  const std::string summary = read_file(dir / "junctions" / "summary.csv");
  EXPECT_NE(summary.find("\n2,raw_002.ang,16,2,1,1,0,0,0,3,1,0,,,,,4,ok\n"), std::string::npos)
      << summary;
  // Points not indexed are 0 0 0 with CI -1 in the grain map (their IQ and
  // phase kept); the others their grain's mean.
  const std::string map = read_file(dir / "junctions" / "grains_002.ang");
  EXPECT_NE(map.find("\n0 0 0 0 0 100 -1 1\n"), std::string::npos);
  EXPECT_NE(map.find("\n0 0 0 1 1 100 -1 1\n"), std::string::npos);
  EXPECT_EQ(map.rfind("# Phase 1\n", 0), 0u);
  const std::string table = read_file(dir / "junctions" / "junctions_002.csv");
  // The tables name each phase beside its index; a junction without a match
  // has next_id and the shift blank.
  EXPECT_NE(table.find(",1,1,1,Iron,Iron,Iron,"), std::string::npos) << table;
  EXPECT_TRUE(table.ends_with(",edge|not_indexed,,,\n")) << table;
  EXPECT_NE(table.find(",junction_flags,next_id,shift_x,shift_y\n"), std::string::npos) << table;
  // In grains_002.csv the map's edge and a point not indexed beside it apart:
  // the grain of (1, 1) alone touches the point of CI -1 and the map's edge,
  // as do the other two.
  const std::string grains = read_file(dir / "junctions" / "grains_002.csv");
  EXPECT_EQ(grains.substr(0, grains.find('\n')),
            "id,phase,phase_name,points,filled,area,centroid_x,centroid_y,phi1,PHI,phi2,neighbours,"
            "edge,touches_not_indexed");
}

// A two-phase map: columns 1-3 phase 1 (cubic), 4-6 phase 2 (hexagonal), one
// point of CI -1. The grain map keeps the phase blocks and the IQ, CI and phase
// columns, so tjmap-check and tjmap-figure on the output folder see both
// phases; tjmap draws the same page as from the grain map's first five columns.
TEST(run, keeps_the_phases_and_quality_columns_in_the_grain_map) {
  const temp_dir dir;
  std::string map =
      "# Phase 1\n# MaterialName Nickel\n# Symmetry 43\n# Phase 2\n# MaterialName Titanium\n"
      "# Symmetry 62\n# GRID: SqrGrid\n# XSTEP: 1\n# YSTEP: 1\n# NCOLS_ODD: 6\n# NCOLS_EVEN: 6\n"
      "# NROWS: 4\n# COLUMN_COUNT: 10\n";
  for (int j = 0; j < 4; ++j) {
    for (int k = 0; k < 6; ++k) {
      map += std::string(k < 3 ? "0.1 0.2 0.3 " : "1.1 0.7 2.0 ") + std::to_string(k) + " " +
             std::to_string(j) + " " + std::to_string(100 + k) + " " +
             (j == 1 && k == 1 ? "-1" : "0.9") + " " + (k < 3 ? "1" : "2") + " 0 1.5\n";
    }
  }
  dir.write("two_001.ang", map);
  dir.write("input.txt", "two\n0\ntwo\n1\n1\n1\n1\n1\n4\n6\n6\n10\n10\n1\n1\n1\n");
  const tool_result run = junctions(dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const fs::path out = dir / "junctions";
  const std::string grains = read_file(out / "grains_001.ang");
  EXPECT_EQ(grains.rfind("# Phase 1\n# MaterialName Nickel\n# Symmetry 43\n# Phase 2\n", 0), 0u);
  // The raw map's COLUMN_COUNT replaced by the grain map's own.
  EXPECT_EQ(grains.find("COLUMN_COUNT: 10"), std::string::npos);
  EXPECT_NE(grains.find("\n# COLUMN_COUNT: 8\n# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, CI, "
                        "Phase index\n"),
            std::string::npos)
      << grains;
  // The point's IQ and CI, its grain's phase; the point not indexed CI -1.
  EXPECT_NE(grains.find("\n0.10000 0.20000 0.30000 0 0 100 0.9 1\n"), std::string::npos);
  EXPECT_NE(grains.find("\n1.10000 0.70000 2.00000 5 3 105 0.9 2\n"), std::string::npos);
  EXPECT_NE(grains.find("\n0 0 0 1 1 101 -1 1\n"), std::string::npos);
  const tool_result check = run_tool(out, {}, TJMAP_CHECK_BINARY);
  EXPECT_NE(check.out.find("grains_001.ang: note: phases 1 Nickel (m-3m cubic): 11 points, 2 "
                           "Titanium (6/mmm hexagonal): 12 points\n"),
            std::string::npos)
      << check.out;
  run_options phase_map;
  phase_map.args = {"--phase-map", "--format", "png", "--dpi", "50"};
  const tool_result figure = run_tool(out, phase_map, TJMAP_FIGURE_BINARY);
  EXPECT_EQ(figure.exit_status, 0) << figure.err;
  EXPECT_EQ(figure.err, "");

  // tjmap's page of the grain map is that of its first five columns.
  const temp_dir five;
  fs::copy_file(out / "input.txt", five / "input.txt");
  std::string cut;
  std::istringstream lines(grains);
  for (std::string line; std::getline(lines, line);) {
    if (line.front() != '#') {
      std::size_t at = 0;
      for (int c = 0; c < 5; ++c) at = line.find(' ', at + 1);
      line.resize(at);
    }
    cut += line + "\n";
  }
  five.write("grains_001.ang", cut);
  fs::copy_file(out / "grains_001.txt", five / "grains_001.txt");
  const tool_result page = run_tool(out);
  const tool_result page_five = run_tool(five.path());
  ASSERT_EQ(page.exit_status, 0) << page.err;
  EXPECT_EQ(page.out, page_five.out);
  EXPECT_EQ(read_file(out / "map_grains_001.ps"), read_file(five / "map_grains_001.ps"));
}

// --fill: the point of CI -1 takes the grain of its neighbours; the console,
// the summary and the grain table count it, and the grain map writes it at the
// grain's orientation with CI at least --min-ci.
TEST(run, fills_points_not_indexed_and_counts_them) {
  const temp_dir dir;
  dir.write("input.txt", raw_input);
  dir.write("raw_001.ang", raw_map());
  dir.write("raw_002.ang", raw_map());
  const tool_result run = junctions(dir.path(), {"--fill", "2", "--min-size", "1"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out,
            "raw_001.ang: 16 points (1 not indexed, 1 filled), 2 grains, 0 junctions, 0 drawn in "
            "junctions/grains_001.txt\n"
            "raw_002.ang: 16 points (1 not indexed, 1 filled), 2 grains, 0 junctions, 0 drawn in "
            "junctions/grains_002.txt\n");
  const std::string summary = read_file(dir / "junctions" / "summary.csv");
  EXPECT_NE(summary.find("\n1,raw_001.ang,16,1,0,1,0,0,1,2,0,0,"), std::string::npos) << summary;
  const std::string map = read_file(dir / "junctions" / "grains_001.ang");
  EXPECT_NE(map.find("\n0.10000 0.20000 0.30000 1 1 100 0 1\n"), std::string::npos) << map;
  const std::string grains = read_file(dir / "junctions" / "grains_001.csv");
  EXPECT_NE(grains.find("\n1,1,Iron,8,1,"), std::string::npos) << grains;
  EXPECT_EQ(junctions(dir.path(), {"--fill", "-1"}).err,
            "tjmap-junctions: error: --fill needs a number of passes, 0 to 100, not \"-1\"\n");
}

struct command_case {
  std::vector<std::string> args;
  int status;
  std::string out_starts, err;
};

// A point marked by its angles (4 pi, with phase -1 as systems write it) or
// with angles that are not numbers is not indexed, by one rule: each map gives
// what the plain 4 pi marker gives, on one thread and on several.
TEST(run, takes_markers_with_phase_minus_one_and_nan_angles_as_not_indexed) {
  const std::string first_point = "0.1 0.2 0.3 0 0 100 0.9 1\n";
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"the 4 pi marker", "12.566 12.566 12.566 0 0 100 0.9 1\n"},
      {"the marker with phase -1", "12.566 12.566 12.566 0 0 100 0.9 -1\n"},
      {"NaN angles", "nan nan nan 0 0 100 0.9 1\n"},
      {"one NaN angle with phase -1", "0.1 NaN 0.3 0 0 100 0.9 -1\n"}};
  std::map<std::string, std::string> first;
  for (const auto& [what, line] : forms) {
    for (const char* threads : {"1", "3"}) {
      SCOPED_TRACE(what + ", --threads " + threads);
      const temp_dir dir;
      dir.write("input.txt", raw_input);
      dir.write("raw_001.ang", raw_map());
      std::string two = raw_map();
      ASSERT_NE(two.find(first_point), std::string::npos);
      two.replace(two.find(first_point), first_point.size(), line);
      dir.write("raw_002.ang", two);
      const tool_result run = junctions(dir.path(), {"--min-size", "1", "--threads", threads});
      ASSERT_EQ(run.exit_status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      std::map<std::string, std::string> files = files_under(dir / "junctions");
      files["console"] = run.out;
      // The grain map keeps each point's own phase column, the one place the
      // forms differ; its angles hold no NaN.
      EXPECT_EQ(files["grains_002.ang"].find("nan"), std::string::npos);
      files.erase("grains_002.ang");
      if (first.empty()) {
        first = files;
        EXPECT_NE(files["summary.csv"].find("\n2,raw_002.ang,16,2,1,1,0,0,0,3,1,0,,,,,4,ok\n"),
                  std::string::npos)
            << files["summary.csv"];
      }
      EXPECT_TRUE(files == first) << "not as the plain marker";
    }
  }
}

// Values beyond what an option can mean mean what its bound does: a shift
// beyond the map's diagonal, an arm longer than any boundary, a minimum size
// above the map's points, confidence and quality beyond the float range. None
// converts out of range (the sanitizer build checks that).
struct bound_case {
  const char* what;
  std::vector<std::string> beyond, at_bound;
};

void PrintTo(const bound_case& c, std::ostream* out) {
  *out << c.what;
}

class option_bounds : public ::testing::TestWithParam<bound_case> {};

TEST_P(option_bounds, mean_what_the_bound_means) {
  const bound_case& c = GetParam();
  const temp_dir dir;
  copy_example(dir, "matched");  // 140 x 100 points of 0.5: a diagonal of 172 steps
  // A value that leaves no point indexed stops the run, at the bound and beyond it
  // alike, with the same report.
  const tool_result at = junctions(dir.path(), c.at_bound);
  ASSERT_TRUE(at.exit_status == 0 || at.err.find("none of its") != std::string::npos) << at.err;
  if (fs::exists(dir / "junctions")) fs::rename(dir / "junctions", dir / "at_bound");
  const tool_result beyond = junctions(dir.path(), c.beyond);
  EXPECT_EQ(beyond.exit_status, at.exit_status) << beyond.err;
  EXPECT_EQ(beyond.err, at.err);
  EXPECT_EQ(beyond.out, at.out);
  // The tables and segment files; the grain maps' headers name the values given.
  if (at.exit_status != 0) {
    EXPECT_FALSE(fs::exists(dir / "junctions"));
    return;
  }
  std::map<std::string, std::string> a = files_under(dir / "at_bound");
  std::map<std::string, std::string> b = files_under(dir / "junctions");
  std::erase_if(a, [](const auto& f) { return f.first.ends_with(".ang"); });
  std::erase_if(b, [](const auto& f) { return f.first.ends_with(".ang"); });
  EXPECT_TRUE(a == b) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    cases, option_bounds,
    ::testing::Values(
        bound_case{"max_shift_in_steps", {"--max-shift", "1e12steps"}, {"--max-shift", "200steps"}},
        bound_case{"max_shift_in_units", {"--max-shift", "3e9"}, {"--max-shift", "100"}},
        bound_case{"max_shift_of_2_to_the_31_steps",
                   {"--max-shift", "2147483648steps"},
                   {"--max-shift", "200steps"}},
        bound_case{"arm", {"--arm", "1e300"}, {"--arm", "30000"}},
        bound_case{"min_size", {"--min-size", "1e30"}, {"--min-size", "14001"}},
        bound_case{"min_ci", {"--min-ci", "1e300"}, {"--min-ci", "3.4028234663852886e38"}},
        bound_case{"min_iq", {"--min-iq", "-1e300"}, {"--min-iq", "-3.4028234663852886e38"}}));

TEST(command_line, help_version_and_mistakes) {
  const temp_dir dir;
  const command_case cases[] = {
      {{"--help"}, 0, "usage: tjmap-junctions [OPTION]...\n", ""},
      {{"--version"}, 0, std::string("tjmap-junctions ") + TJMAP_VERSION + "\n", ""},
      {{"--frobnicate"},
       1,
       "",
       "tjmap-junctions: error: unknown option --frobnicate (tjmap-junctions --help lists them)\n"},
      {{"--threshold", "x"},
       1,
       "",
       "tjmap-junctions: error: --threshold needs an angle in degrees above 0, not \"x\"\n"},
      {{"--arm"},
       1,
       "",
       "tjmap-junctions: error: --arm needs a length (map units, or N steps as \"4steps\")\n"},
      {{"--min-size", "2.5"},
       1,
       "",
       "tjmap-junctions: error: --min-size needs a whole number of points\n"},
      {{"--threshold", "180.5"},
       1,
       "",
       "tjmap-junctions: error: --threshold needs an angle above 0 and at most 180 degrees\n"},
      {{}, 1, "", "tjmap-junctions: error: input.txt: cannot open: No such file or directory\n"},
  };
  for (const command_case& c : cases) {
    const tool_result r = junctions(dir.path(), c.args);
    EXPECT_EQ(r.exit_status, c.status) << c.args.size();
    EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace tjmap::testing
