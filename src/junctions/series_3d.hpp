// A matched series as a whole: the sections' grains linked into 3-D grains, the
// matched junctions chained into triple lines, the true boundary planes counted
// into their distribution, and the junctions' true dihedral angles gathered for
// the boundary energies. The sections come in file number order, each with its
// match to the next; what each section needs is kept small (its grains' 3-D
// numbers and its junctions' lines), and the rest is summed as it goes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "junctions/boundaries.hpp"
#include "junctions/boundary_energy.hpp"
#include "junctions/boundary_planes.hpp"
#include "junctions/crystal_symmetry.hpp"
#include "junctions/section.hpp"
#include "junctions/section_match.hpp"

namespace tjmap::junctions {

struct grain3d_record {
  std::int32_t id = 0;
  std::int32_t phase = 0;
  std::int32_t first_index = 0;  // file numbers
  std::int32_t last_index = 0;
  std::vector<std::array<std::int32_t, 2>> section_grains;  // (file number, grain)
  double area = 0;                                          // summed over its sections
  double moment_x = 0, moment_y = 0, moment_z = 0;          // area-weighted places
  quat_d orientation_sum{0, 0, 0, 0};                       // area-weighted, symmetrised
  orient::quaternion reference{1, 0, 0, 0};  // its first section grain's mean, class frame
  orient::euler_triple reference_angles{};   // the same mean as the map's angles (radians)
  std::int32_t splits = 0;       // section grains linked to more than one grain of the next
  std::int32_t merges = 0;       // section grains linked from more than one 3-D grain
  std::int32_t merged_into = 0;  // the 3-D grain it joined where two met, 0 if none

  // The area-weighted mean orientation as the map's Bunge angles (radians).
  orient::euler_triple mean() const;
};

// Why a triple line ends where it does.
enum class line_end : std::uint8_t { last_section, edge, quadruple, unmatched };
const char* line_end_name(line_end e);

struct triple_line_record {
  std::int32_t id = 0;
  std::array<std::int32_t, 3> grains3d{0, 0, 0};  // of its first junction's grains
  std::int32_t junctions = 0;                     // sections it crosses
  line_end end = line_end::last_section;
};

// One junction of a triple line, kept in file number order for all lines.
struct line_point {
  std::int32_t line = 0;
  std::int32_t file_index = 0;
  std::int32_t junction = 0;
  // With a match in the next section: the junction's line there (0 0 0 when it
  // has none), and the way to the next junction in 3-D; 0 0 0 for the last.
  std::array<float, 3> tangent{0, 0, 0};
  std::array<float, 3> step{0, 0, 0};
};

struct series_3d_options {
  std::optional<double> spacing;    // map units between sections: depth, planes, energies
  double energy_bin_degrees = 5;    // the boundary classes of the energies
  energy_fit_options energy_fit{};  // minimum count, resamples
};

// One boundary plane at a matched junction (planes_NNN.csv).
struct plane_record {
  std::int32_t junction = 0;
  std::int32_t arm = 0;  // 1 to 3
  std::int32_t grain_1 = 0, grain_2 = 0;
  std::int32_t phase_1 = 0, phase_2 = 0;
  float disorientation = 0;  // degrees
  direction3 normal{};       // sample frame, from grain_1 into grain_2
  direction3 normal_1{};     // in grain_1's crystal frame, pointing out of grain_1
  direction3 normal_2{};     // in grain_2's crystal frame, pointing out of grain_2
  double weight = 0;         // the arm's length, map units
  // The grain pair's row of boundaries_NNN.csv (0 when it has none): its CSL
  // Sigma and misorientation axis (in the frame of its lower-numbered grain).
  std::int32_t boundary = 0;
  std::int32_t sigma = 0;
  direction3 axis{0, 0, 0};
};

// The planes of a section's junctions matched in the next section (their lines
// in `match.lines`) whose arms are sound (drawn_junction); none without lines.
std::vector<plane_record> boundary_planes(const section& s, const section_match& match,
                                          const std::vector<boundary_record>& boundaries);

class series_3d {
 public:
  explicit series_3d(series_3d_options options) : options_(std::move(options)) {}

  // The next section of the series and its match with the one after it
  // (nullptr for the last, or a section not matched), with its boundary table
  // and, when already made for planes_NNN.csv, its boundary_planes. Returns the
  // 3-D grain of each of its grains, grains[id - 1].
  std::vector<std::int32_t> add_section(const section& s, const section_match* next,
                                        const phase_symmetry& symmetry,
                                        const std::vector<boundary_record>& boundaries = {},
                                        const std::vector<plane_record>* planes = nullptr);

  const std::vector<grain3d_record>& grains() const { return grains_; }
  const std::vector<triple_line_record>& lines() const { return lines_; }
  const std::deque<line_point>& line_points() const { return line_points_; }
  // The indices into line_points() of each line's junctions, in order.
  std::vector<std::vector<std::size_t>> line_members() const;
  // The plane distribution of each phase's boundaries between grains of that
  // phase, counted from both sides: all of them ("all"), and those of Sigma 3
  // ("sigma3"), by phase and selection.
  const std::map<std::pair<std::int32_t, std::string>, plane_distribution>& plane_distributions()
      const {
    return distributions_;
  }
  // The energy classes: the misorientation angle's bins of energy_bin_degrees
  // (0 to angle_classes() - 1, those up to the largest angle met:
  // angle_classes_met()), then the CSL boundaries of csl_classes, each a class of
  // its own, in that order.
  std::vector<energy_class> energies() const;
  std::int32_t energy_classes() const;
  std::int32_t angle_classes() const;
  std::int32_t angle_classes_met() const;
  static constexpr std::array<std::int32_t, 3> csl_classes{3, 9, 27};
  const series_3d_options& options() const { return options_; }

 private:
  std::int32_t root(std::int32_t id) const;

  series_3d_options options_;
  std::vector<grain3d_record> grains_;
  std::vector<triple_line_record> lines_;
  // Kept in blocks, not one array that doubles: the largest part of what a
  // long series keeps.
  std::deque<line_point> line_points_;
  // From the previous section: per grain of this one, the 3-D grains linked to
  // it; per junction of this one, the line that reaches it.
  std::vector<std::vector<std::int32_t>> incoming_grains_;
  std::vector<std::int32_t> incoming_lines_;
  std::int32_t sections_ = 0;
  std::int32_t first_index_ = 0;
  std::map<std::pair<std::int32_t, std::string>, plane_distribution> distributions_;
  std::deque<energy_junction> energy_junctions_;
  float max_angle_ = 0;
};

}  // namespace tjmap::junctions
