#include "junctions/crystal_symmetry.hpp"

#include <cmath>
#include <string>

namespace tjmap::junctions {

namespace {

constexpr double pi = 3.14159265358979323846;

}  // namespace

void quat_to_euler(const quat_d& q, double& phi1, double& PHI, double& phi2) {
  const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  const double w = q.w / n, x = q.x / n, y = q.y / n, z = q.z / n;
  // The elements of R(q) that fix the three angles.
  const double g13 = 2 * (x * z - w * y), g23 = 2 * (y * z + w * x);
  const double g31 = 2 * (x * z + w * y), g32 = 2 * (y * z - w * x);
  const double g33 = 1 - 2 * (x * x + y * y);
  const double g11 = 1 - 2 * (y * y + z * z), g12 = 2 * (x * y - w * z);
  const double s = std::sqrt(g31 * g31 + g32 * g32);
  PHI = std::atan2(s, g33);
  if (s < 1e-12) {
    phi1 = std::atan2(g12, g11);
    phi2 = 0;
  } else {
    phi1 = std::atan2(g31, -g32);
    phi2 = std::atan2(g13, g23);
  }
  if (phi1 < 0) phi1 += 2 * pi;
  if (phi2 < 0) phi2 += 2 * pi;
  if (phi1 >= 2 * pi) phi1 -= 2 * pi;
  if (phi2 >= 2 * pi) phi2 -= 2 * pi;
}

phase_symmetry::phase_symmetry(const ang_header& header) {
  for (const ang_phase& p : header.phases) {
    entry e;
    e.number = p.number;
    if (p.has_symmetry) {
      orient::laue_class cls{};
      if (orient::laue_class_of_code(p.symmetry_code, cls)) e.cls = cls;
      orient::orientation_matrix turn{};
      if ((p.symmetry_code == 20 || p.symmetry_code == 21) &&
          orient::laue_setting_rotation(p.symmetry_code, turn)) {
        e.turned = true;
        orient::gtoq(turn, e.setting);
      }
    }
    phases_.push_back(e);
  }
  single_ = phases_.size() == 1;
}

const phase_symmetry::entry* phase_symmetry::find(std::int32_t index) const {
  for (const entry& e : phases_) {
    if (e.number == index) return &e;
  }
  if (single_ && index == 0) return &phases_.front();
  return nullptr;
}

bool phase_symmetry::knows(std::int32_t index) const {
  return phases_.empty() || find(index) != nullptr;
}

orient::laue_class phase_symmetry::class_of(std::int32_t index) const {
  const entry* e = find(index);
  return e != nullptr ? e->cls : orient::laue_class::cubic_high;
}

orient::quaternion phase_symmetry::orientation(std::int32_t index,
                                               const orient::euler_triple& angles) const {
  orient::quaternion q{};
  orient::etoq(angles, q);
  const entry* e = find(index);
  if (e != nullptr && e->turned) {
    orient::quaternion turned{};
    orient::qmul(e->setting, q, turned);
    q = turned;
  }
  return q;
}

std::string phase_symmetry::phase_list() const {
  std::string out;
  for (const entry& e : phases_) {
    if (!out.empty()) out += ", ";
    out += std::to_string(e.number);
  }
  return out;
}

double disorientation_degrees(const phase_symmetry& symmetry, std::int32_t phase_a,
                              const orient::euler_triple& a, std::int32_t phase_b,
                              const orient::euler_triple& b) {
  float angle = 0;
  const orient::laue_class ca = symmetry.class_of(phase_a), cb = symmetry.class_of(phase_b);
  if (ca == cb) {
    angle = orient::laue_disorientation_angle(ca, symmetry.orientation(phase_a, a),
                                              symmetry.orientation(phase_b, b));
  } else {
    orient::laue_disorientation(ca, a, cb, b, angle);
  }
  return static_cast<double>(angle) * 180.0 / pi;
}

}  // namespace tjmap::junctions
