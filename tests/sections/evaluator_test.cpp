// bench/junction-eval: the answers themselves, written as tjmap-junctions' outputs, score
// fully; each kind of fault in them moves its own figure.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"
#include "truth.hpp"

namespace tjmap::testing {
namespace {

const std::string evaluator = std::string(TJMAP_SOURCE_DIR) + "/bench/junction-eval";

// A CSV file as a header and rows of fields (the outputs hold no quoted commas).
struct table {
  std::vector<std::string> head;
  std::vector<std::vector<std::string>> rows;

  // Looks a column up by its header, so the tests don't depend on column order. A missing name
  // throws and fails the test instead of letting it edit the wrong field.
  std::size_t column(const std::string& name) const {
    for (std::size_t i = 0; i < head.size(); ++i) {
      if (head[i] == name) return i;
    }
    throw std::runtime_error("no column " + name);
  }
};

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  std::string field;
  while (std::getline(s, field, ',')) out.push_back(field);
  // getline gives no last field after a trailing comma: "a,b," would yield two fields and the row
  // would lose a column when written back. Empty fields in the middle are kept without help.
  if (!line.empty() && line.back() == ',') out.emplace_back();
  return out;
}

// The first line becomes the header and each further line a row. Rows are not checked against the
// header's length.
table read_table(const std::string& text) {
  table t;
  std::stringstream s(text);
  std::string line;
  std::getline(s, line);
  t.head = split(line);
  while (std::getline(s, line)) t.rows.push_back(split(line));
  return t;
}

// The inverse of read_table, with every line ended by a newline, so fields a test leaves alone go
// back as the same text.
std::string write_table(const table& t) {
  auto join = [](const std::vector<std::string>& v) {
    std::string line;
    for (std::size_t i = 0; i < v.size(); ++i) line += (i ? "," : "") + v[i];
    return line + "\n";
  };
  std::string text = join(t.head);
  for (const auto& r : t.rows) text += join(r);
  return text;
}

// Gives each test a fresh directory with a small generated truth and, in out/, the evaluator's own
// perfect answers to it. A test damages files in out/ and then calls figures() to see which
// numbers moved. A failed ASSERT in SetUp keeps the test body from running.
class evaluator_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const tool_result g = run_program(dir_.path(), TJMAP_SECTIONS_BINARY,
                                      {"--out", "truth", "--rows", "60", "--cols", "60", "--grains",
                                       "30", "--seed", "21", "--quiet"});
    ASSERT_EQ(g.exit_status, 0) << g.err;
    const tool_result p =
        run_program(dir_.path(), evaluator, {"--truth", "truth", "--write-perfect", "out"});
    ASSERT_EQ(p.exit_status, 0) << p.err;
  }

  // The figures junction-eval reports on out/, by name.
  std::map<std::string, double> figures(bool reference = false) {
    // No targets and no --strict here: damaged answers must still end with status 0, since the
    // tests judge the figures themselves.
    std::vector<std::string> args = {"--truth", "truth", "--results", "out", "--json", "f.json"};
    if (reference) args.emplace_back("--reference");
    const tool_result r = run_program(dir_.path(), evaluator, args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::map<std::string, double> out;
    const std::string json = dir_.read("f.json");
    // Every `"name": {"value": V` of the report, V a number or NaN.
    const std::string value_key = "\"value\":";
    // A text search in place of a JSON parser. For "found": {"value": 90.5 it stops at the value
    // key, steps back to the brace, then to the two quotes around found, and reads 90.5 forwards.
    for (std::size_t at = json.find(value_key); at != std::string::npos;
         at = json.find(value_key, at + 1)) {
      const std::size_t brace = json.rfind('{', at);
      // Each backward search can fail, and npos is carried through to the check below. A quote at
      // position 0 is ruled out too, since name_end - 1 would wrap round and search the whole
      // text.
      const std::size_t name_end = brace == std::string::npos ? brace : json.rfind('"', brace);
      const std::size_t name_start = name_end == std::string::npos || name_end == 0
                                         ? std::string::npos
                                         : json.rfind('"', name_end - 1);
      if (name_start == std::string::npos || json.find_first_not_of(" \t\n", brace + 1) != at) {
        continue;  // "value" is not the first key of its object
      }
      const std::string name = json.substr(name_start + 1, name_end - name_start - 1);
      std::size_t v = at + value_key.size();
      while (v < json.size() && json[v] == ' ') ++v;
      std::size_t v_end = v;
      // strchr also matches the terminating zero of its set, so a zero character in the text has
      // to be excluded before the call.
      while (v_end < json.size() && json[v_end] != '\0' &&
             std::strchr("-0123456789.eE+NaN", json[v_end]) != nullptr) {
        ++v_end;
      }
      const std::string text = json.substr(v, v_end - v);
      // A value that is no number, such as null, leaves no text. Its name stays out of the map,
      // and at() then throws in a test that asks for it.
      if (text.empty()) continue;
      // NaN is kept as a value, and since every ordered comparison with it is false, an EXPECT_LT
      // or EXPECT_GT on it fails.
      out[name] = text == "NaN" ? std::nan("") : std::stod(text);
    }
    return out;
  }

  // Applies one change to the junction table of each section and writes it back in place. SetUp
  // passes no --sections, so these three names rest on the generator's default count.
  void edit_junctions(const std::function<void(table&)>& change) {
    for (const char* name :
         {"out/junctions_001.csv", "out/junctions_002.csv", "out/junctions_003.csv"}) {
      table t = read_table(dir_.read(name));
      change(t);
      dir_.write(name, write_table(t));
    }
  }

  temp_dir dir_;
};

// Percentages are compared exactly, as a perfect answer has no misses to round. Angles and
// distances are computed, so they get small tolerances.
TEST_F(evaluator_test, the_answers_score_fully) {
  const auto f = figures(true);
  EXPECT_EQ(f.at("points"), 100.0);
  EXPECT_EQ(f.at("cells"), 100.0);
  EXPECT_EQ(f.at("cells_connected"), 100.0);
  EXPECT_LT(f.at("orientation_max"), 1e-4);
  EXPECT_EQ(f.at("found"), 100.0);
  EXPECT_EQ(f.at("found_resolved"), 100.0);
  EXPECT_EQ(f.at("spurious"), 0.0);
  EXPECT_EQ(f.at("wrong_cells"), 0.0);
  EXPECT_LT(f.at("position_median"), 1e-9);
  EXPECT_LT(f.at("arm_p90"), 1e-9);
  EXPECT_LT(f.at("dihedral_median"), 1e-9);
  EXPECT_EQ(f.at("match_found"), 100.0);
  EXPECT_EQ(f.at("match_wrong"), 0.0);
  EXPECT_EQ(f.at("match_unverified"), 0.0);
  EXPECT_LT(f.at("shift_median"), 1e-9);
  EXPECT_LT(f.at("line_median"), 1e-6);
  EXPECT_LT(f.at("true_dihedral_median"), 1e-9);
  // The plain fit to pixel-edge midpoints is no exact answer.
  EXPECT_GT(f.at("reference_median"), 0.5);
  EXPECT_LT(f.at("reference_median"), 10.0);
}

// HEX sections shifted against each other: the answers still score fully.
TEST(evaluator, drifting_hex_answers_score_fully) {
  // Builds its own directory because the fixture's generator options are fixed and this case needs
  // a hex grid with drift.
  temp_dir dir;
  const tool_result g =
      run_program(dir.path(), TJMAP_SECTIONS_BINARY,
                  {"--out", "truth", "--rows", "61", "--cols", "60", "--grid", "hex", "--grains",
                   "30", "--drift", "3", "--seed", "22", "--quiet"});
  ASSERT_EQ(g.exit_status, 0) << g.err;
  ASSERT_EQ(run_program(dir.path(), evaluator, {"--truth", "truth", "--write-perfect", "out"})
                .exit_status,
            0);
  const tool_result r =
      run_program(dir.path(), evaluator,
                  {"--truth", "truth", "--results", "out", "--strict", "--targets",
                   "points=100,cells=100,found=100,spurious=0,arm_p90=0.000001,match_found=100,"
                   "match_wrong=0,shift_median=0.000001,line_median=0.0001"});
  // With --strict the exit status carries the verdict on the targets, and the search for NOT MET
  // checks that the printed report agrees.
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("NOT MET"), std::string::npos) << r.out;
}

TEST_F(evaluator_test, turned_arms_show_in_the_arm_error) {
  edit_junctions([](table& t) {
    for (const char* c : {"direction_1", "direction_2", "direction_3"}) {
      const std::size_t i = t.column(c);
      // Adding 350 and wrapping turns each arm by -10 degrees without going negative: 5 becomes
      // 355 and 200 becomes 190. The expected error is therefore 10, and positions stay as they
      // were.
      for (auto& r : t.rows) r[i] = std::to_string(std::fmod(std::stod(r[i]) + 350.0, 360.0));
    }
  });
  const auto f = figures();
  EXPECT_NEAR(f.at("arm_median"), 10.0, 1e-4);
  EXPECT_EQ(f.at("found"), 100.0);
}

// Of every four rows one is dropped, one moved out of reach and two moved slightly, so about half
// should be found. The bounds of 35 and 65 leave room for uneven counts. The survivors are off by
// 1.0 or 0.5, which brackets the median, and 1e-6 covers the six decimals of to_string.
TEST_F(evaluator_test, moved_or_missing_junctions_are_not_found) {
  edit_junctions([](table& t) {
    const std::size_t x = t.column("x"), y = t.column("y");
    std::vector<std::vector<std::string>> kept;
    for (std::size_t n = 0; n < t.rows.size(); ++n) {
      auto r = t.rows[n];
      if (n % 4 == 0) continue;                                      // dropped
      if (n % 4 == 1) r[x] = std::to_string(std::stod(r[x]) + 1.6);  // too far
      if (n % 4 == 2) r[x] = std::to_string(std::stod(r[x]) + 1.0);  // near enough
      if (n % 4 == 3) r[y] = std::to_string(std::stod(r[y]) - 0.5);
      kept.push_back(r);
    }
    t.rows = kept;
  });
  const auto f = figures();
  EXPECT_GT(f.at("found"), 35.0);
  EXPECT_LT(f.at("found"), 65.0);
  EXPECT_GE(f.at("position_median"), 0.5 - 1e-6);
  EXPECT_LE(f.at("position_median"), 1.0 + 1e-6);
}

TEST_F(evaluator_test, a_merged_or_split_cell_costs_its_points) {
  // Cell grains as numbers: give the points of the most common grain a second number in
  // half of them (split), and another grain's number to the next most common (merge).
  std::string points = dir_.read("out/points_002.txt");
  std::map<std::string, int> count;
  std::stringstream s(points);
  std::vector<std::string> lines;
  for (std::string line; std::getline(s, line);) {
    lines.push_back(line);
    ++count[line];
  }
  std::string first, second;
  // Finds the two most common grains in one pass, leaving out "0". A new largest pushes the old
  // one down to second: counts 5, 9, 7 end with 9 first and 7 second. The empty() tests come first
  // so that count[] never inserts a key during the loop.
  for (const auto& [grain, n] : count) {
    if (grain == "0") continue;
    if (first.empty() || n > count[first]) {
      second = first;
      first = grain;
    } else if (second.empty() || n > count[second]) {
      second = grain;
    }
  }
  std::string out;
  int seen = 0;
  for (const std::string& line : lines) {
    std::string g = line;
    // seen advances only on points of the first grain, so every other one of them is renumbered: 4
    // of 7, spread through the whole cell.
    if (g == first && seen++ % 2 == 0) g = "999999";
    if (g == second) g = "999998";  // a new number for the whole cell: still right
    out += g + "\n";
  }
  dir_.write("out/points_002.txt", out);
  const auto f = figures();
  EXPECT_LT(f.at("points"), 100.0);
  EXPECT_LT(f.at("cells"), 100.0);
  // Only one section's file is changed, and there only half of one cell gets a differing number,
  // so most points still count as right.
  EXPECT_GT(f.at("points"), 90.0);
}

TEST_F(evaluator_test, inverted_mean_orientations_are_off) {
  // (phi1, PHI, phi2) -> (180 - phi2, PHI, 180 - phi1): the inverse rotation.
  for (const char* name : {"out/grains_001.csv", "out/grains_002.csv", "out/grains_003.csv"}) {
    table t = read_table(dir_.read(name));
    const std::size_t a = t.column("phi1"), c = t.column("phi2");
    for (auto& r : t.rows) {
      // Both angles are read before either is written, since each new one comes from the other's
      // old value: 30 and 70 become 110 and 150.
      const double phi1 = std::stod(r[a]), phi2 = std::stod(r[c]);
      r[a] = std::to_string(180.0 - phi2);
      r[c] = std::to_string(180.0 - phi1);
    }
    dir_.write(name, write_table(t));
  }
  const auto f = figures();
  EXPECT_GT(f.at("orientation_median"), 5.0);
  // The points files are untouched, so the fault must show in the orientations alone.
  EXPECT_EQ(f.at("points"), 100.0);
}

TEST_F(evaluator_test, wrong_matches_are_counted_wrong) {
  edit_junctions([](table& t) {
    const std::size_t next = t.column("next_id");
    std::vector<std::size_t> matched;
    for (std::size_t n = 0; n < t.rows.size(); ++n) {
      if (t.rows[n][next] != "0") matched.push_back(n);
    }
    // Each match handed on to the next matched junction: all of them wrong.
    const std::string first = matched.empty() ? "0" : t.rows[matched[0]][next];
    // Goes upwards so that each row takes its successor's value before that is replaced: next ids
    // 5, 8, 9 become 8, 9, 5. Unmatched rows keep their "0", so the number of matches stays the
    // same.
    for (std::size_t m = 0; m + 1 < matched.size(); ++m) {
      t.rows[matched[m]][next] = t.rows[matched[m + 1]][next];
    }
    if (!matched.empty()) t.rows[matched.back()][next] = first;
  });
  const auto f = figures();
  EXPECT_GT(f.at("match_wrong"), 90.0);
  EXPECT_LT(f.at("match_found"), 10.0);
}

}  // namespace
}  // namespace tjmap::testing
