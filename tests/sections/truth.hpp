// Reading what tjmap_sections writes: the seeds, one section's answers and its raw map.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/tool_run.hpp"

namespace tjmap::testing {

// Runs `program` with `args` in `dir`.
tool_result run_program(const std::filesystem::path& dir, const std::string& program,
                        std::vector<std::string> args);

struct seed_record {
  double x = 0, y = 0, z = 0;  // box coordinates
  int phase = 0;
  std::array<double, 3> euler{};  // degrees
};

struct truth_cell {
  long long points = 0;
  int phase = 0;
  std::array<double, 3> euler{};  // degrees
};

struct truth_junction {
  int id = 0;
  double x = 0, y = 0;  // map coordinates
  std::array<int, 3> cells{};
  std::array<double, 3> direction{}, dihedral{}, line{}, true_dihedral{}, arm_length{};
  double edge_distance = 0;
  int next_id = 0;
  double shift_x = 0, shift_y = 0;
};

struct truth_section {
  int index = 0;
  double z = 0, drift_x = 0, drift_y = 0;
  bool hex = false;
  int rows = 0, cols_odd = 0, cols_even = 0;
  double x_step = 0, y_step = 0;
  std::map<int, truth_cell> cells;
  std::vector<truth_junction> junctions;
  std::vector<int> points;  // the cell of every point, negative where not indexed

  int row_length(int row) const { return row % 2 == 0 ? cols_odd : cols_even; }  // 0-based
};

// One data line of a map: phi1 PHI phi2 x y IQ CI phase SEM fit.
using map_point = std::array<double, 10>;

std::vector<seed_record> read_seeds(const std::filesystem::path& path);  // seeds[cell - 1]
truth_section read_truth(const std::filesystem::path& path);
// The data lines of a map; `header` receives its "#" lines.
std::vector<map_point> read_map(const std::filesystem::path& path,
                                std::vector<std::string>* header = nullptr);

}  // namespace tjmap::testing
