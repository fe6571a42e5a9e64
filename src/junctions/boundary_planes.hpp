// True boundary planes from serial sections, and their distribution. At a
// junction matched in the next section, each boundary's plane holds the
// junction's line through the two sections and the boundary's trace in the
// section; its normal in each grain's crystal frame, with the misorientation,
// gives the boundary's five parameters. The distribution of the normals in the
// crystal frame is counted on an equal-area grid of the whole sphere with every
// symmetric equivalent of each normal, so that a bin's multiple of a random
// distribution (MRD) needs no correction at the edges of the class's sector.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "orient/laue.hpp"

namespace tjmap::junctions {

using direction3 = std::array<double, 3>;

// The unit normal of the plane that holds the junction line `line` (unit) and
// the trace of direction `trace_degrees` (counter-clockwise from +x in the
// section), pointing to the counter-clockwise side of the trace, where the
// boundary's second grain lies when the junction's arms run counter-clockwise.
// Nothing when the line lies along the trace (or is not a direction).
std::optional<direction3> boundary_plane_normal(const std::array<float, 3>& line,
                                                double trace_degrees);

// A sample direction in the crystal frame of an orientation given as its class
// frame's quaternion (etog's sense: g·v is v in crystal coordinates).
direction3 in_crystal_frame(const orient::quaternion& orientation, const direction3& sample);

// One bin of the distribution in the class's sector.
struct plane_bin {
  direction3 centre{};  // unit, crystal frame
  double mrd = 0;       // multiples of a random distribution
  double weight = 0;    // the weight of the planes in the bin (their equivalents counted once)
};

class plane_distribution {
 public:
  // About `bins_in_sector` bins of equal area in the class's sector (rings of
  // equal area in z, each cut into equal arcs of azimuth), whatever its size, so
  // that every class's bins hold as many planes: the default is bins about 5
  // degrees across for m-3m, 20 for -1.
  explicit plane_distribution(orient::laue_class cls, std::int32_t bins_in_sector = 54);

  // A plane's normal in the crystal frame (any sign, any length but 0).
  void add(const direction3& crystal_normal, double weight = 1);

  double total_weight() const { return total_; }
  orient::laue_class laue_class() const { return cls_; }
  // The bins whose centres lie in the class's sector (the directions nearer a
  // fixed reference in that sector than any of their equivalents), in order.
  std::vector<plane_bin> sector_bins() const;

 private:
  std::size_t bin_of(const direction3& unit) const;
  direction3 centre_of(std::size_t bin) const;

  bool in_sector(const direction3& unit) const;

  orient::laue_class cls_;
  std::int32_t rings_ = 0;
  std::int32_t arcs_ = 0;
  // The class's rotations and their products with the inversion, row by row.
  std::vector<std::array<double, 9>> operators_;
  // An equivalent whose cosine to the sector's reference is below this lies in
  // no bin of the sector, and is not counted.
  double reach_cosine_ = -1;
  std::vector<double> weight_;  // per bin: the equivalents of planes in it
  double total_ = 0;
};

}  // namespace tjmap::junctions
