// tjmap-junctions in matched mode on a generated series with known answers:
// the shift between sections, the groups of six rows, the junction lines, and
// the output drawn by tjmap and checked by tjmap-check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

run_options with_args(std::vector<std::string> args) {
  run_options o;
  o.args = std::move(args);
  return o;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> split(const std::string& line, char by) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, by)) out.push_back(field);
  if (!line.empty() && line.back() == by) out.emplace_back();
  return out;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A CSV file as rows of named fields.
std::vector<std::map<std::string, std::string>> read_csv(const fs::path& path) {
  const std::vector<std::string> lines = lines_of(read_file(path));
  std::vector<std::map<std::string, std::string>> rows;
  if (lines.empty()) return rows;
  const std::vector<std::string> names = split(lines[0], ',');
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> values = split(lines[i], ',');
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < names.size() && k < values.size(); ++k) row[names[k]] = values[k];
    rows.push_back(row);
  }
  return rows;
}

// The generator's drift of a section (box place of the map's origin).
std::pair<double, double> drift_of(const fs::path& truth) {
  for (const std::string& line : lines_of(read_file(truth))) {
    const std::vector<std::string> w = words(line);
    if (w.size() == 3 && w[0] == "drift") return {std::stod(w[1]), std::stod(w[2])};
  }
  ADD_FAILURE() << "no drift line in " << truth;
  return {0, 0};
}

// The true cell of every point, in file order (negative: not indexed).
std::vector<std::int32_t> cells_of(const fs::path& truth) {
  const std::vector<std::string> lines = lines_of(read_file(truth));
  std::vector<std::int32_t> cells;
  bool in_points = false;
  for (const std::string& line : lines) {
    if (!in_points) {
      in_points = line.rfind("points ", 0) == 0;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    cells.push_back(std::stoi(line));
  }
  return cells;
}

// Each program grain's cell: the one that holds most of its points.
std::map<std::int32_t, std::int32_t> grain_cells(const fs::path& points, const fs::path& truth) {
  const std::vector<std::string> grains = lines_of(read_file(points));
  const std::vector<std::int32_t> cells = cells_of(truth);
  EXPECT_EQ(grains.size(), cells.size());
  std::map<std::int32_t, std::map<std::int32_t, std::int64_t>> votes;
  for (std::size_t p = 0; p < grains.size() && p < cells.size(); ++p) {
    const std::int32_t g = std::stoi(grains[p]);
    if (g != 0 && cells[p] > 0) ++votes[g][cells[p]];
  }
  std::map<std::int32_t, std::int32_t> out;
  for (const auto& [g, count] : votes) {
    out[g] = std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
             })->first;
  }
  return out;
}

class matched_run : public ::testing::Test {
 protected:
  void SetUp() override {
    const tool_result made =
        run_tool(dir.path(),
                 with_args({"--out", ".", "--rows", "60", "--cols", "70", "--sections", "3",
                            "--grains", "30", "--drift", "1", "--seed", "7", "--quiet"}),
                 TJMAP_SECTIONS_BINARY);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    // Dots that touch on the page (x_step 1), so that tjmap-check finds nothing.
    std::vector<std::string> input = lines_of(dir.read("input.txt"));
    ASSERT_EQ(input.size(), 16u);
    input[13] = "1.0   x_scale";
    input[14] = "1.0   y_scale";
    std::string text;
    for (const std::string& line : input) text += line + "\n";
    dir.write("input.txt", text);
  }

  temp_dir dir;
};

TEST_F(matched_run, writes_groups_of_six_that_tjmap_draws_and_tjmap_check_passes) {
  const tool_result run =
      run_tool(dir.path(), with_args({"--spacing", "2", "--point-grains"}), TJMAP_JUNCTIONS_BINARY);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const fs::path out = dir / "junctions";

  // The shift of every section but the last: the other way round from the drift.
  const std::vector<std::map<std::string, std::string>> summary = read_csv(out / "summary.csv");
  ASSERT_EQ(summary.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string n = "00" + std::to_string(i + 1);
    if (i == 2) {
      EXPECT_EQ(summary[i].at("next_shift_x"), "");
      EXPECT_EQ(summary[i].at("matched"), "0");
      continue;
    }
    const auto [ax, ay] = drift_of(dir / ("scan_" + n + ".truth"));
    const auto [bx, by] = drift_of(dir / ("scan_00" + std::to_string(i + 2) + ".truth"));
    EXPECT_DOUBLE_EQ(std::stod(summary[i].at("next_shift_x")), ax - bx) << "section " << n;
    EXPECT_DOUBLE_EQ(std::stod(summary[i].at("next_shift_y")), ay - by) << "section " << n;
  }

  // Groups of six: rows k and k + 3 separate the same two cells, rows 1-3 of
  // this file number, 4-6 of the next.
  for (int i = 1; i <= 2; ++i) {
    const std::string n = "00" + std::to_string(i), next = "00" + std::to_string(i + 1);
    const auto top = grain_cells(out / ("points_" + n + ".txt"), dir / ("scan_" + n + ".truth"));
    const auto bottom =
        grain_cells(out / ("points_" + next + ".txt"), dir / ("scan_" + next + ".truth"));
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines_of(read_file(out / ("grains_" + n + ".txt")))) {
      if (line.find('#') == std::string::npos) rows.push_back(words(line));
    }
    ASSERT_FALSE(rows.empty()) << n;
    ASSERT_EQ(rows.size() % 6, 0u) << n;
    std::size_t same_cells = 0;
    for (std::size_t g = 0; g < rows.size(); g += 6) {
      for (std::size_t k = 0; k < 3; ++k) {
        const std::vector<std::string>& a = rows[g + k];
        const std::vector<std::string>& b = rows[g + k + 3];
        ASSERT_EQ(a.size(), 10u);
        ASSERT_EQ(b.size(), 10u);
        EXPECT_EQ(a[5], std::to_string(i));
        EXPECT_EQ(b[5], std::to_string(i + 1));
        const std::set<std::int32_t> ca = {top.at(std::stoi(a[0])), top.at(std::stoi(a[1]))};
        const std::set<std::int32_t> cb = {bottom.at(std::stoi(b[0])), bottom.at(std::stoi(b[1]))};
        // Each row names first the grain that stands for the other row's first.
        if (top.at(std::stoi(a[0])) == bottom.at(std::stoi(b[0])) &&
            top.at(std::stoi(a[2])) == bottom.at(std::stoi(b[2])) && ca == cb) {
          ++same_cells;
        }
      }
    }
    EXPECT_EQ(same_cells, rows.size() / 2) << n;

    // Every match joins junctions of the same three cells.
    const auto top_junctions = read_csv(out / ("junctions_" + n + ".csv"));
    const auto bottom_junctions = read_csv(out / ("junctions_" + next + ".csv"));
    std::size_t matches = 0, right = 0;
    for (const auto& j : top_junctions) {
      // A junction without a match: next_id and the shift blank, never 0.
      if (j.at("next_id").empty()) {
        EXPECT_EQ(j.at("shift_x"), "");
        EXPECT_EQ(j.at("shift_y"), "");
        continue;
      }
      const std::int32_t id = std::stoi(j.at("next_id"));
      EXPECT_GT(id, 0);
      ++matches;
      const auto& b = bottom_junctions.at(static_cast<std::size_t>(id - 1));
      std::set<std::int32_t> ca, cb;
      for (const char* g : {"grain_1", "grain_2", "grain_3"}) {
        ca.insert(top.count(std::stoi(j.at(g))) ? top.at(std::stoi(j.at(g))) : 0);
        cb.insert(bottom.count(std::stoi(b.at(g))) ? bottom.at(std::stoi(b.at(g))) : 0);
      }
      if (ca == cb) ++right;
    }
    EXPECT_GE(matches, 10u) << n;
    EXPECT_EQ(right, matches) << n;
  }
  // The last file number has no next section: header lines only.
  for (const std::string& line : lines_of(read_file(out / "grains_003.txt"))) {
    EXPECT_NE(line.find('#'), std::string::npos) << line;
  }

  // The junction lines of matched junctions: unit, pointing down the series,
  // the true dihedral angles around them summing to 360.
  const auto junctions = read_csv(out / "junctions_001.csv");
  std::size_t lines = 0;
  for (const auto& j : junctions) {
    ASSERT_TRUE(j.count("line_z") == 1 && j.count("true_dihedral_3") == 1);
    if (j.at("next_id").empty()) {
      EXPECT_EQ(j.at("line_x"), "");
      continue;
    }
    const double x = std::stod(j.at("line_x")), y = std::stod(j.at("line_y")),
                 z = std::stod(j.at("line_z"));
    EXPECT_NEAR(x * x + y * y + z * z, 1.0, 1e-4);
    EXPECT_GT(z, 0.0);
    EXPECT_NEAR(std::stod(j.at("true_dihedral_1")) + std::stod(j.at("true_dihedral_2")) +
                    std::stod(j.at("true_dihedral_3")),
                360.0, 0.05);
    ++lines;
  }
  EXPECT_GT(lines, 0u);

  // tjmap draws the folder's run; tjmap-check finds nothing to report.
  const tool_result check = run_tool(out, {}, TJMAP_CHECK_BINARY);
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("0 errors, 0 warnings"), std::string::npos) << check.out;
  const tool_result pages = run_tool(out);
  EXPECT_EQ(pages.exit_status, 0) << pages.err;
  for (const char* page : {"map_grains_001.ps", "map_grains_002.ps", "map_grains_003.ps"}) {
    EXPECT_TRUE(fs::exists(out / page)) << page;
  }
}

TEST_F(matched_run, gives_the_same_files_on_one_thread_and_on_all) {
  const tool_result all =
      run_tool(dir.path(), with_args({"--spacing", "2", "--out", "all"}), TJMAP_JUNCTIONS_BINARY);
  ASSERT_EQ(all.exit_status, 0) << all.err;
  const tool_result one =
      run_tool(dir.path(), with_args({"--spacing", "2", "--out", "one", "--threads", "1"}),
               TJMAP_JUNCTIONS_BINARY);
  ASSERT_EQ(one.exit_status, 0) << one.err;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "all")) {
    const fs::path name = entry.path().filename();
    EXPECT_EQ(read_file(entry.path()), read_file(dir / "one" / name)) << name;
    ++files;
  }
  EXPECT_GE(files, 3u * 4u + 2u);
}

// The run's tables of the series as a whole: the summary, 3-D grains, lines,
// plane distribution and energies, as NAME.csv or NAME_AAA-BBB.csv for a range.
bool series_table(const std::string& name) {
  for (const char* table : {"summary", "grains3d", "lines", "gbpd", "energies"}) {
    if (name.rfind(std::string(table) + ".", 0) == 0 ||
        name.rfind(std::string(table) + "_", 0) == 0) {
      return true;
    }
  }
  return false;
}

TEST_F(matched_run, ranges_of_a_cluster_give_the_files_of_one_run) {
  const tool_result whole =
      run_tool(dir.path(), with_args({"--spacing", "2", "--out", "whole"}), TJMAP_JUNCTIONS_BINARY);
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  // Ranges 1-1 and 2-3, and 1-2 and 3-3, each pair into one folder; a range
  // reads the number after it to match its last.
  for (const auto& [first, second] :
       {std::pair<std::string, std::string>{"1-1", "2-3"}, {"1-2", "3"}}) {
    const std::string out = "split_" + first;
    for (const std::string& range : {second, first}) {
      const tool_result part =
          run_tool(dir.path(), with_args({"--spacing", "2", "--out", out, "--range", range}),
                   TJMAP_JUNCTIONS_BINARY);
      ASSERT_EQ(part.exit_status, 0) << range << ": " << part.err;
    }
    // The files of each file number are the run's; the tables of the series as
    // a whole are each range's own (its 3-D grains and lines end with it).
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir / "whole")) {
      const fs::path name = entry.path().filename();
      if (series_table(name.string())) continue;
      EXPECT_EQ(read_file(entry.path()), read_file(dir / out / name)) << out << "/" << name;
      ++files;
    }
    EXPECT_EQ(files, 3u * 5u + 1u);
    for (const std::string table : {"grains3d", "lines", "gbpd", "energies"}) {
      EXPECT_TRUE(
          fs::exists(dir / out / (table + "_001-" + (first == "1-1" ? "001" : "002") + ".csv")))
          << out << "/" << table;
      EXPECT_FALSE(fs::exists(dir / out / (table + ".csv"))) << out << "/" << table;
    }
    // The summaries of the ranges, joined in order, are the run's.
    std::string joined;
    std::vector<fs::path> parts;
    for (const auto& entry : fs::directory_iterator(dir / out)) {
      if (entry.path().filename().string().rfind("summary_", 0) == 0) parts.push_back(entry.path());
    }
    std::sort(parts.begin(), parts.end());
    ASSERT_EQ(parts.size(), 2u);
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string text = read_file(parts[i]);
      joined += i == 0 ? text : text.substr(text.find('\n') + 1);
    }
    EXPECT_EQ(joined, read_file(dir / "whole" / "summary.csv")) << out;
    EXPECT_FALSE(fs::exists(dir / out / "summary.csv"));
  }

  const tool_result outside = run_tool(
      dir.path(), with_args({"--out", "outside", "--range", "2-4"}), TJMAP_JUNCTIONS_BINARY);
  EXPECT_EQ(outside.exit_status, 1);
  EXPECT_EQ(outside.err,
            "tjmap-junctions: error: input.txt: --range 2-4 lies outside the run's file numbers 1 "
            "to 3\n");
  EXPECT_TRUE(!fs::exists(dir / "outside") || fs::is_empty(dir / "outside"));
}

}  // namespace
}  // namespace tjmap::testing
