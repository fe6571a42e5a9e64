// Euler triples, axis-angle pairs and matrix products in single precision.
#include <cmath>

#include "orient/orient.hpp"

namespace orient {

void etog(const euler_triple& e, orientation_matrix& g) {
  const float c1 = std::cos(e.phi1);
  const float s1 = std::sin(e.phi1);
  const float c = std::cos(e.PHI);
  const float s = std::sin(e.PHI);
  const float c2 = std::cos(e.phi2);
  const float s2 = std::sin(e.phi2);
  g(1, 1) = c1 * c2 - (s1 * s2) * c;
  g(1, 2) = (c1 * s2) * c + s1 * c2;
  g(1, 3) = s2 * s;
  g(2, 1) = -(c1 * s2) - c * (s1 * c2);
  g(2, 2) = (c1 * c2) * c - s1 * s2;
  g(2, 3) = c2 * s;
  g(3, 1) = s1 * s;
  g(3, 2) = -(c1 * s);
  g(3, 3) = c;
}

void gtoe(const orientation_matrix& g, euler_triple& e) {
  const float two_pi = const1 + const1;
  const float g33 = g(3, 3);
  const float sin_phi = g33 * g33 < 1.0f ? std::sqrt(1.0f - g33 * g33) : 0.0f;
  if (sin_phi > 0.0f) {
    e.phi1 = acos2(-g(3, 2) / sin_phi);
    if (g(3, 1) < 0.0f) e.phi1 = two_pi - e.phi1;
    e.PHI = acos2(g33);
    e.phi2 = acos2(g(2, 3) / sin_phi);
    if (g(1, 3) < 0.0f) e.phi2 = two_pi - e.phi2;
  } else if (g33 <= -1.0f) {
    // PHI = pi: g(1,1) = cos(phi1 - phi2), g(1,2) = sin(phi1 - phi2).
    e.phi1 = acos2(g(1, 1));
    if (g(1, 2) < 0.0f) e.phi1 = two_pi - e.phi1;
    e.PHI = 3.1415927f;
    e.phi2 = 0.0f;
  } else {
    // PHI = 0 (and NaN): the whole in-plane rotation phi1 + phi2 goes to phi1.
    e.phi1 = acos2(g(2, 2));
    if (g(1, 2) < 0.0f) e.phi1 = two_pi - e.phi1;
    e.PHI = 0.0f;
    e.phi2 = 0.0f;
  }
}

void aatog(const vector3& axis, const float& angle, orientation_matrix& g) {
  const float u1 = axis(1);
  const float u2 = axis(2);
  const float u3 = axis(3);
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float t = 1.0f - c;
  g(1, 1) = (u1 * u1) * t + c;
  g(1, 2) = (u2 * u1) * t - u3 * s;
  g(1, 3) = (u3 * u1) * t + u2 * s;
  g(2, 1) = (u2 * u1) * t + u3 * s;
  g(2, 2) = (u2 * u2) * t + c;
  g(2, 3) = (u2 * u3) * t - s * u1;
  g(3, 1) = (u3 * u1) * t - u2 * s;
  g(3, 2) = (u2 * u3) * t + s * u1;
  g(3, 3) = (u3 * u3) * t + c;
}

void gtoaa(const orientation_matrix& g, vector3& axis, float& angle) {
  angle = acos2(((g(1, 1) + g(2, 2)) + g(3, 3) - 1.0f) * 0.5f);
  const float d = std::sin(angle) + std::sin(angle);
  axis(1) = (g(2, 3) - g(3, 2)) / d;
  axis(2) = (g(3, 1) - g(1, 3)) / d;
  axis(3) = (g(1, 2) - g(2, 1)) / d;
}

void mtom(const orientation_matrix& a, const orientation_matrix& b, orientation_matrix& c) {
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) {
      // Accumulating from +0 matters: it turns a -0 sum into +0.
      float sum = 0.0f;
      sum += a(i, 1) * b(1, j);
      sum += a(i, 2) * b(2, j);
      sum += a(i, 3) * b(3, j);
      c(i, j) = sum;
    }
  }
}

void mtov(const orientation_matrix& a, const vector3& v, vector3& w) {
  for (int i = 1; i <= 3; ++i) {
    float sum = 0.0f;
    sum += a(i, 1) * v(1);
    sum += a(i, 2) * v(2);
    sum += a(i, 3) * v(3);
    w(i) = sum;
  }
}

void trans(const orientation_matrix& a, orientation_matrix& b) {
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 3; ++i) b(i, j) = a(j, i);
  }
}

}  // namespace orient
