// Clamped arc cosine, degree/radian triples, and the small vector routines.
#include <cmath>

#include "orient/orient.hpp"

namespace orient {

float acos2(const float& x) {
  // Rounding can push a cosine just past 1, say to 1.0000001, where std::acos would return NaN.
  if (x > 1.0f) return 0.0f;
  if (x < -1.0f) return 3.1415927f;
  return std::acos(x);  // NaN passes both tests and stays NaN
}

void dtorad3(const euler_triple& deg, euler_triple& rad) {
  const float factor = const1 / 180.0f;
  rad.phi1 = deg.phi1 * factor;
  rad.PHI = deg.PHI * factor;
  rad.phi2 = deg.phi2 * factor;
}

void radtod3(const euler_triple& rad, euler_triple& deg) {
  const float factor = 180.0f / const1;
  deg.phi1 = rad.phi1 * factor;
  deg.PHI = rad.PHI * factor;
  deg.phi2 = rad.phi2 * factor;
}

void vlen(const vector3& v, float& len) {
  len = std::pow(v(1) * v(1) + v(2) * v(2) + v(3) * v(3), 0.5f);
}

void normalize(const vector3& v, vector3& u) {
  float r;
  vlen(v, r);
  // Also true for a tiny nonzero v: with components near 1e-30 the squares underflow to 0, and the
  // marker is returned instead of a division by zero.
  if (r == 0.0f) {
    u = vector3{2.0f, 0.0f, 0.0f};
    return;
  }
  u(1) = v(1) / r;
  u(2) = v(2) / r;
  u(3) = v(3) / r;
}

void cross(const vector3& a, const vector3& b, vector3& c) {
  c(1) = a(2) * b(3) - a(3) * b(2);
  c(2) = a(3) * b(1) - a(1) * b(3);
  c(3) = a(1) * b(2) - a(2) * b(1);
}

void angtween(const vector3& a, const vector3& b, float& angle) {
  float la;
  float lb;
  vlen(a, la);
  vlen(b, lb);
  const float d = a(1) * b(1) + a(2) * b(2) + a(3) * b(3);
  angle = acos2(d / (la * lb));
}

void anglestov(const float& theta, const float& phi, vector3& v) {
  const float s = std::sin(theta);
  v(1) = s * std::cos(phi);
  v(2) = s * std::sin(phi);
  v(3) = std::cos(theta);
}

void vtoangles(vector3& v, float (&angles)[2]) {
  // Turns a downward v to its opposite. For (0, 0, -1) this leaves (-0, -0, 1), whose atan2 is
  // -pi, so the azimuth ends as pi, while (0, 0, 1) gives 0.
  if (v(3) < 0.0f) {
    v(1) = -v(1);
    v(2) = -v(2);
    v(3) = -v(3);
  }
  angles[0] = acos2(v(3));
  angles[1] = std::atan2(v(2), v(1));
  // Shifts the negative half of atan2's range up by a full turn: (0, -1, 0) gives -1.5708, stored
  // as 4.7124.
  if (angles[1] < 0.0f) angles[1] = (const1 + const1) + angles[1];
}

}  // namespace orient
