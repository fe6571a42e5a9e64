/*
 * Maps phase indices to Laue classes and moves orientations between a phase's own setting and the
 * frame of its class's table. The constructor reads the header once into entries, and the lookups
 * go through find, each with its own answer for an index that is not found. orientation turns a
 * quaternion into the class frame and in_setting turns it back. disorientation_degrees relies on
 * its quaternions being in class frames and its angles in the phases' settings, and uses
 * quat_to_euler when the two must be reconciled.
 */
#include "junctions/crystal_symmetry.hpp"

#include <cmath>
#include <numbers>
#include <string>

namespace tjmap::junctions {

namespace {}  // namespace

void quat_to_euler(const quat_d& q, double& phi1, double& PHI, double& phi2) {
  // etoq's quaternion is (cos(PHI/2) cos s, -sin(PHI/2) cos d, -sin(PHI/2) sin d,
  // -cos(PHI/2) sin s) with s = (phi1 + phi2)/2, d = (phi1 - phi2)/2: half-angle
  // forms that stay accurate near PHI = 0 and pi, where only s or d is defined.
  const double along = std::hypot(q.w, q.z), across = std::hypot(q.x, q.y);
  // Both lengths are non-negative, so PHI falls in [0, pi]. The angles depend only on ratios of
  // components, so q need not have unit length.
  PHI = 2 * std::atan2(across, along);
  double sum = std::atan2(-q.z, q.w), difference = std::atan2(-q.y, -q.x);
  constexpr double tiny = 1e-7;
  if (across <= tiny * along) {
    // Here x and y are only rounding noise, so their angle means nothing. Equal half-angles make
    // phi2 zero: (cos 30°, 0, 0, -sin 30°) gives sum 30°, hence phi1 60° and phi2 0.
    difference = sum;  // PHI = 0: the rotation about z goes to phi1
  } else if (along <= tiny * across) {
    sum = difference;  // PHI = pi: phi1 - phi2 goes to phi1
  }
  phi1 = sum + difference;
  phi2 = sum - difference;
  for (double* a : {&phi1, &phi2}) {
    *a = std::fmod(*a, 2 * std::numbers::pi);
    if (*a < 0) *a += 2 * std::numbers::pi;
    // Adding 2 pi to a tiny negative angle can round to 2 pi itself, which is outside the
    // half-open range.
    if (*a >= 2 * std::numbers::pi) *a -= 2 * std::numbers::pi;
  }
}

phase_symmetry::phase_symmetry(const ang_header& header) {
  for (const ang_phase& p : header.phases) {
    entry e;
    e.number = p.number;
    if (p.has_symmetry) {
      orient::laue_class cls{};
      // A code that is not recognised leaves the entry at its m-3m default, as does a phase
      // without symmetry.
      if (orient::laue_class_of_code(p.symmetry_code, cls)) e.cls = cls;
      const orient::laue_setting* setting = orient::laue_setting_of_code(p.symmetry_code);
      if (setting != nullptr && setting->turned) {
        e.turned = true;
        orient::gtoq(setting->to_table, e.setting);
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
  // With a single phase numbered 1, index 0 finds it as well, while index 2 still finds nothing.
  if (single_ && index == 0) return &phases_.front();
  return nullptr;
}

bool phase_symmetry::knows(std::int32_t index) const {
  return phases_.empty() || find(index) != nullptr;
}

orient::laue_class phase_symmetry::class_of(std::int32_t index) const {
  const entry* e = find(index);
  // An unknown index gets m-3m here without any sign of it; knows is what tells the two cases
  // apart.
  return e != nullptr ? e->cls : orient::laue_class::cubic_high;
}

orient::quaternion phase_symmetry::orientation(std::int32_t index,
                                               const orient::euler_triple& angles) const {
  orient::quaternion q{};
  orient::etoq(angles, q);
  const entry* e = find(index);
  if (e != nullptr && e->turned) {
    orient::quaternion turned{};
    // in_setting undoes this product with the setting's conjugate, so a change to the order or
    // sense of one must be matched in the other.
    orient::qmul(e->setting, q, turned);
    q = turned;
  }
  return q;
}

bool phase_symmetry::turned(std::int32_t index) const {
  const entry* e = find(index);
  return e != nullptr && e->turned;
}

quat_d phase_symmetry::in_setting(std::int32_t index, const quat_d& q) const {
  const entry* e = find(index);
  if (e == nullptr || !e->turned) return q;
  // p* q, with p the setting's turn.
  const double w = static_cast<double>(e->setting.w), x = -static_cast<double>(e->setting.x),
               y = -static_cast<double>(e->setting.y), z = -static_cast<double>(e->setting.z);
  return quat_d{w * q.w - x * q.x - y * q.y - z * q.z, w * q.x + x * q.w + y * q.z - z * q.y,
                w * q.y - x * q.z + y * q.w + z * q.x, w * q.z + x * q.y - y * q.x + z * q.w};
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
                              const orient::quaternion& qa, const orient::euler_triple& a,
                              std::int32_t phase_b, const orient::quaternion& qb,
                              const orient::euler_triple& b) {
  float angle = 0;
  const orient::laue_class ca = symmetry.class_of(phase_a), cb = symmetry.class_of(phase_b);
  // Phases of one class share a table, so their class-frame quaternions can be compared directly,
  // whatever their settings.
  if (ca == cb) {
    angle = orient::laue_disorientation_angle(ca, qa, qb);
  } else if (symmetry.turned(phase_a) || symmetry.turned(phase_b)) {
    // The two classes' tables need the angles in their own frames.
    const auto angles_of = [](const orient::quaternion& q) {
      // If either phase is turned, both sets of angles are rebuilt from the quaternions, since a
      // and b may be in settings the tables do not use.
      double phi1 = 0, PHI = 0, phi2 = 0;
      quat_to_euler(quat_d{static_cast<double>(q.w), static_cast<double>(q.x),
                           static_cast<double>(q.y), static_cast<double>(q.z)},
                    phi1, PHI, phi2);
      return orient::euler_triple{static_cast<float>(phi1), static_cast<float>(PHI),
                                  static_cast<float>(phi2)};
    };
    orient::laue_disorientation(ca, angles_of(qa), cb, angles_of(qb), angle);
  } else {
    orient::laue_disorientation(ca, a, cb, b, angle);
  }
  return static_cast<double>(angle) * 180.0 / std::numbers::pi;
}

}  // namespace tjmap::junctions
