// The crystal symmetry of a section's phases, and the orientation arithmetic
// the grains need beyond orient's Laue classes: a grain's mean in double
// precision and its Bunge angles.
#pragma once

#include <cstdint>
#include <vector>

#include "angheader/ang_header.hpp"
#include "orient/laue.hpp"
#include "orient/orient.hpp"

namespace tjmap::junctions {

struct quat_d {
  double w = 1, x = 0, y = 0, z = 0;
};

// Bunge angles (radians: phi1, phi2 in [0, 2 pi), PHI in [0, pi]) of a
// quaternion in etog's sense (normalised here); for PHI = 0 the in-plane
// rotation goes to phi1.
void quat_to_euler(const quat_d& q, double& phi1, double& PHI, double& phi2);

// The Laue class of each phase index of a map: from the symmetry codes of the
// header's phases, cubic (m-3m) for a map whose header names none.
class phase_symmetry {
 public:
  phase_symmetry() = default;
  explicit phase_symmetry(const ang_header& header);

  // The phase of `index` is known (a map without phases knows every index).
  bool knows(std::int32_t index) const;
  orient::laue_class class_of(std::int32_t index) const;
  // The quaternion of an orientation of phase `index`, in its class's frame.
  orient::quaternion orientation(std::int32_t index, const orient::euler_triple& e) const;
  // A quaternion of phase `index` in its class's frame back in the phase's own
  // setting (the inverse of orientation's turn): for the angles written out.
  quat_d in_setting(std::int32_t index, const quat_d& q) const;
  // "1, 2" (the phase numbers of the header), for reports.
  std::string phase_list() const;
  bool has_phases() const { return !phases_.empty(); }
  // Phase `index` is in a setting other than its class's table.
  bool turned(std::int32_t index) const;

 private:
  struct entry {
    std::int32_t number = 0;
    orient::laue_class cls = orient::laue_class::cubic_high;
    bool turned = false;  // a setting other than its class's table (see laue.hpp)
    orient::quaternion setting{1, 0, 0, 0};
  };
  const entry* find(std::int32_t index) const;

  std::vector<entry> phases_;
  bool single_ = false;
};

// The disorientation (degrees) of two mean orientations of phases a and b, given
// as their angles (in each phase's setting) and as their quaternions in their
// classes' frames (phase_symmetry::orientation).
double disorientation_degrees(const phase_symmetry& symmetry, std::int32_t phase_a,
                              const orient::quaternion& qa, const orient::euler_triple& a,
                              std::int32_t phase_b, const orient::quaternion& qb,
                              const orient::euler_triple& b);

}  // namespace tjmap::junctions
