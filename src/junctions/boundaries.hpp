// The boundaries of one section: every pair of grains that share at least one
// cell edge, with its length, its misorientation and what kind of boundary
// that makes it (low angle, a cubic CSL boundary, a twin); the tallies of a
// section or a run by kind, and the misorientation angle distribution beside
// the one of random orientations.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "junctions/crystal_symmetry.hpp"
#include "junctions/section.hpp"
#include "misorientation/misorientation.hpp"
#include "textout/page_output.hpp"

namespace tjmap::junctions {

struct boundary_settings {
  double low_angle = 15;      // degrees: below it a boundary is low angle
  sigma_criterion criterion;  // for the cubic CSL boundaries
  std::int32_t max_sigma = 29;
  double twin_tolerance = 5;  // degrees, for the hexagonal twins
};

struct boundary_record {
  std::int32_t id = 0;
  std::int32_t grain_1 = 0;  // grain_1 < grain_2
  std::int32_t grain_2 = 0;
  std::int32_t phase_1 = 0;
  std::int32_t phase_2 = 0;
  double length = 0;       // map units, along the smoothed boundary line
  std::int64_t edges = 0;  // shared cell edges
  double staircase = 0;    // map units, the shared cell edges' own length
  misorientation m;        // angle degrees; axis in grain_1's frame
  std::int32_t sigma = 0;  // 0: no CSL (or not a cubic pair)
  std::string csl;         // the CSL's name: "3", "13b", ...; empty for none
  std::string twin;        // the twin's name, empty for none
  bool low_angle = false;
};

// The axial ratio c/a of each hexagonal phase in the header lines' lattice
// constants (phase index, c/a); a map without phases has none.
std::vector<std::pair<std::int32_t, double>> hexagonal_ratios(
    const std::vector<std::string>& header);

// The boundaries of `s`, ordered by (grain_1, grain_2), numbered from 1; the
// same on any number of threads.
//
// Length: the shared cell edges are joined into lines at the grid corners;
// a line ends where the boundary ends (a corner of another grain, the map's
// edge, a point not indexed) and a closed boundary is one loop. Each corner of
// a line is moved to the mean of it and the `smoothing` corners either side
// (fewer near a line's end, whose corners stay), and the length is that of the
// smoothed line. On SQR the cell-edge staircase of a straight boundary at
// angle t to the grid is |cos t| + |sin t| times its length (4/pi on average).
std::vector<boundary_record> find_boundaries(
    const section& s, const phase_symmetry& symmetry,
    const std::vector<std::pair<std::int32_t, double>>& ratios, const boundary_settings& settings,
    int threads = 1, int smoothing = 3);

// The header and the rows of boundaries_NNN.csv.
std::string boundary_csv_header();
void write_boundary_table(page_output& out, const std::vector<boundary_record>& boundaries);

// Counts and lengths of a section's (or a run's) boundaries by kind.
struct boundary_tally {
  struct kind {
    std::int64_t count = 0;
    double length = 0;
  };
  kind all, low_angle, high_angle, sigma3, sigma9, sigma27, other_csl;
  std::map<std::string, kind> twins;  // by twin name
  // Misorientation angles in 1-degree bins, by the class of the phase pair (both
  // phases of one class): count and length per bin.
  std::map<orient::laue_class, std::vector<kind>> angles;

  void add(const boundary_record& b, const phase_symmetry& symmetry);
  void add(const boundary_tally& other);
};

// The header and one row of boundary_summary.csv: `label` the file number or "all".
std::string boundary_summary_header();
std::string boundary_summary_row(const std::string& label, const boundary_tally& t, double mean_ecd,
                                 double mean_ecd_merged);

// The fraction of random misorientations of crystals of one class in each
// 1-degree bin of the angle, 0 to 180 (zero beyond the class's largest angle):
// the integral over the bin of |G| (1 - cos t)/pi times the share of rotation
// axes for which the rotation of angle t is its own disorientation, by
// Gauss-Legendre points along the angle and a spiral of `axes` points over the
// sphere.
std::vector<double> random_angle_distribution(orient::laue_class cls, int axes = 3000);

// misorientation.csv: class,bin_start,bin_end,count,number_fraction,length,
// length_fraction,random_fraction per class and bin up to the class's largest angle.
std::string misorientation_histogram(const boundary_tally& t);

}  // namespace tjmap::junctions
