#include "misorientation/misorientation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tjmap {

namespace {

constexpr double degrees = 180.0 / std::numbers::pi;

// The class's rotations in double precision (their float tables hold 0.5,
// 0.7071068 and 0.8660254; each is made unit again here).
struct rotation_set {
  std::array<quat_d, 24> q{};
  int count = 0;
};

rotation_set rotations_of(orient::laue_class cls) {
  rotation_set r;
  const orient::quaternion* table = orient::laue_rotation_quaternions(cls);
  r.count = orient::laue_rotation_count(cls);
  if (table == nullptr) {
    r.count = 1;
    return r;
  }
  // The components are 0, 1 and the sines and cosines of multiples of 15
  // degrees; each is taken at its exact value.
  const double exact[] = {0,
                          0.5,
                          std::sqrt(0.5),
                          std::sqrt(3.0) / 2,
                          1,
                          std::cos(std::numbers::pi / 12),
                          std::sin(std::numbers::pi / 12)};
  const auto snap = [&](double v) {
    for (const double e : exact) {
      if (std::fabs(std::fabs(v) - e) < 1e-6) return v < 0 ? -e : e;
    }
    return v;
  };
  for (int i = 0; i < r.count; ++i) {
    const quat_d q = to_double(table[i]);
    r.q[static_cast<std::size_t>(i)] = {snap(q.w), snap(q.x), snap(q.y), snap(q.z)};
  }
  return r;
}

const rotation_set& rotations(orient::laue_class cls) {
  // Built once per class and only read after: the tables of orient are constant.
  static const std::array<rotation_set, orient::laue_class_count> all = [] {
    std::array<rotation_set, orient::laue_class_count> a{};
    for (int c = 0; c < orient::laue_class_count; ++c) {
      a[static_cast<std::size_t>(c)] = rotations_of(static_cast<orient::laue_class>(c));
    }
    return a;
  }();
  const auto c = static_cast<int>(cls);
  return all[static_cast<std::size_t>(c >= 0 && c < orient::laue_class_count ? c : 0)];
}

// The rotation angle (degrees) of a unit quaternion, accurate near 0.
double angle_of(const quat_d& q) {
  const double v = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  return 2 * std::atan2(v, std::fabs(q.w)) * degrees;
}

quat_d positive(const quat_d& q) {
  return q.w < 0 ? quat_d{-q.w, -q.x, -q.y, -q.z} : q;
}

misorientation from_quaternion(const quat_d& q_in) {
  misorientation m;
  const quat_d q = positive(q_in);
  m.rotation = q;
  m.angle = angle_of(q);
  const double v = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  if (v > 0) {
    m.axis[0] = q.x / v;
    m.axis[1] = q.y / v;
    m.axis[2] = q.z / v;
  }
  return m;
}

// Axis a is preferred to b in the fundamental zone of the class's axes.
bool better_axis(orient::laue_class cls, const double* a, const double* b) {
  constexpr double tie = 1e-12;
  if (cls == orient::laue_class::cubic_high) {
    // The standard triangle: x <= y <= z, all >= 0 (reached exactly by the
    // equivalents); the first one found is kept on ties.
    const bool a_in = a[0] >= -tie && a[0] <= a[1] + tie && a[1] <= a[2] + tie;
    const bool b_in = b[0] >= -tie && b[0] <= b[1] + tie && b[1] <= b[2] + tie;
    return a_in && !b_in;
  }
  const bool a_up = a[2] >= -tie, b_up = b[2] >= -tie;
  if (a_up != b_up) return a_up;
  const auto azimuth = [](const double* v) {
    if (std::fabs(v[0]) < 1e-12 && std::fabs(v[1]) < 1e-12) return 0.0;
    double t = std::atan2(v[1], v[0]);
    if (t < -1e-12) t += 2 * std::numbers::pi;
    return std::max(t, 0.0);
  };
  const double ta = azimuth(a), tb = azimuth(b);
  if (ta < tb - 1e-12) return true;
  if (ta > tb + 1e-12) return false;
  return a[2] > b[2] + tie;
}

// Fills e.equivalents for class cls.
void fill_equivalents(orient::laue_class cls, special_misorientation& e, double margin = 360) {
  const rotation_set& s = rotations(cls);
  const double top = static_cast<double>(orient::laue_max_disorientation(cls)) * degrees;
  for (const quat_d& r : {e.rotation.rotation, conjugate(e.rotation.rotation)}) {
    for (int i = 0; i < s.count; ++i) {
      const quat_d left = multiply(s.q[static_cast<std::size_t>(i)], r);
      for (int j = 0; j < s.count; ++j) {
        const quat_d q = positive(multiply(left, s.q[static_cast<std::size_t>(j)]));
        // Beyond this angle an equivalent is farther than `margin` from every
        // disorientation of the class, so it is never the nearest within a tolerance.
        if (angle_of(q) > top + margin) continue;
        bool known = false;
        for (const quat_d& o : e.equivalents) {
          if (std::fabs(o.w * q.w + o.x * q.x + o.y * q.y + o.z * q.z) > 1 - 1e-12) {
            known = true;
            break;
          }
        }
        if (!known) e.equivalents.push_back(q);
      }
    }
  }
}

}  // namespace

double distance_to(const quat_d& m, const special_misorientation& e) {
  double best = 0;
  for (const quat_d& o : e.equivalents) {
    best = std::max(best, std::fabs(m.w * o.w + m.x * o.x + m.y * o.y + m.z * o.z));
  }
  return 2 * std::acos(std::min(best, 1.0)) * degrees;
}

quat_d multiply(const quat_d& a, const quat_d& b) {
  return {
      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

quat_d conjugate(const quat_d& q) {
  return {q.w, -q.x, -q.y, -q.z};
}

quat_d to_double(const orient::quaternion& q) {
  return {static_cast<double>(q.w), static_cast<double>(q.x), static_cast<double>(q.y),
          static_cast<double>(q.z)};
}

misorientation reduce_misorientation(orient::laue_class cls, const quat_d& m) {
  const rotation_set& s = rotations(cls);
  // The angle is the same for s_b M s_a^T and for s_a^T s_b M, so the least
  // angle is found over the one-sided equivalents s M; every two-sided one of
  // that angle is a conjugate s_k (s M) s_k^T, whose axis is s_k applied to it.
  double best = -1;
  for (int i = 0; i < s.count; ++i) {
    best = std::max(best, std::fabs(multiply(s.q[static_cast<std::size_t>(i)], m).w));
  }
  misorientation out;
  if (cls == orient::laue_class::cubic_high) {
    // The cube's rotations with the inversion permute the axis's components
    // and change their signs in every way: the standard triangle's equivalent
    // holds the components' magnitudes in ascending order.
    quat_d one{};
    for (int i = 0; i < s.count; ++i) {
      one = multiply(s.q[static_cast<std::size_t>(i)], m);
      if (std::fabs(one.w) >= best) break;
    }
    double v[3] = {std::fabs(one.x), std::fabs(one.y), std::fabs(one.z)};
    std::sort(v, v + 3);
    return from_quaternion({std::fabs(one.w), v[0], v[1], v[2]});
  }
  bool have = false;
  for (int i = 0; i < s.count; ++i) {
    const quat_d one = multiply(s.q[static_cast<std::size_t>(i)], m);
    if (std::fabs(one.w) < best - 1e-12) continue;
    for (int k = 0; k < s.count; ++k) {
      const quat_d& sk = s.q[static_cast<std::size_t>(k)];
      const misorientation c = from_quaternion(multiply(multiply(sk, one), conjugate(sk)));
      for (const double sign : {1.0, -1.0}) {
        misorientation t = c;
        for (double& a : t.axis) a *= sign;
        if (sign < 0) t.rotation = conjugate(t.rotation);  // the grains swapped
        if (!have || better_axis(cls, t.axis, out.axis)) {
          out = t;
          have = true;
        }
      }
    }
  }
  return out;
}

misorientation disorientation_of(orient::laue_class a, const quat_d& qa, orient::laue_class b,
                                 const quat_d& qb) {
  const quat_d m = multiply(qb, conjugate(qa));
  if (a == b) return reduce_misorientation(a, m);
  const rotation_set& sa = rotations(a);
  const rotation_set& sb = rotations(b);
  quat_d best{0, 0, 0, 0};
  for (int j = 0; j < sb.count; ++j) {
    const quat_d left = multiply(sb.q[static_cast<std::size_t>(j)], m);
    for (int i = 0; i < sa.count; ++i) {
      const quat_d c = multiply(left, conjugate(sa.q[static_cast<std::size_t>(i)]));
      if (std::fabs(c.w) > std::fabs(best.w)) best = c;
    }
  }
  misorientation out = from_quaternion(best);
  if (out.axis[2] < 0) {
    for (double& x : out.axis) x = -x;
    out.rotation = conjugate(out.rotation);
  }
  return out;
}

double misorientation_distance(orient::laue_class cls, const quat_d& m, const quat_d& r) {
  const rotation_set& s = rotations(cls);
  // min over s_i, s_j of angle(s_i M s_j R^T), and of M^T in place of M.
  quat_d best{0, 0, 0, 0};
  for (const quat_d& mm : {m, conjugate(m)}) {
    for (int j = 0; j < s.count; ++j) {
      const quat_d right = multiply(multiply(mm, s.q[static_cast<std::size_t>(j)]), conjugate(r));
      for (int i = 0; i < s.count; ++i) {
        const quat_d c = multiply(s.q[static_cast<std::size_t>(i)], right);
        if (std::fabs(c.w) > std::fabs(best.w)) best = c;
      }
    }
  }
  return angle_of(best);
}

std::vector<special_misorientation> cubic_csl_table(std::int32_t max_sigma) {
  std::vector<special_misorientation> found;
  // m^2 + u^2 + v^2 + w^2 is Sigma times a power of two, at most 4 Sigma for a
  // primitive quaternion (a factor 8 would make every component even).
  const int top = static_cast<int>(std::ceil(std::sqrt(4.0 * max_sigma)));
  for (int m = 0; m <= top; ++m) {
    for (int u = 0; u <= top; ++u) {
      for (int v = 0; v <= u; ++v) {
        for (int w = 0; w <= v; ++w) {
          if (std::gcd(std::gcd(m, u), std::gcd(v, w)) != 1) continue;
          std::int32_t n = m * m + u * u + v * v + w * w;
          while (n % 2 == 0) n /= 2;
          if (n < 3 || n > max_sigma) continue;
          const double len = std::sqrt(static_cast<double>(m * m + u * u + v * v + w * w));
          const quat_d q{m / len, u / len, v / len, w / len};
          special_misorientation e;
          e.sigma = n;
          e.rotation = reduce_misorientation(orient::laue_class::cubic_high, q);
          bool known = false;
          for (const special_misorientation& f : found) {
            // Two of one Sigma and one angle are compared over the symmetry.
            if (f.sigma == n && std::fabs(f.rotation.angle - e.rotation.angle) < 1e-3 &&
                misorientation_distance(orient::laue_class::cubic_high, f.rotation.rotation,
                                        e.rotation.rotation) < 1e-3) {
              known = true;
              break;
            }
          }
          if (!known) found.push_back(e);
        }
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.sigma != b.sigma ? a.sigma < b.sigma : a.rotation.angle < b.rotation.angle;
  });
  // Equivalents up to 15 degrees beyond the class's largest disorientation: the
  // widest tolerance a criterion gives (Sigma 1's, 15 degrees) never reaches farther.
  for (special_misorientation& e : found) fill_equivalents(orient::laue_class::cubic_high, e, 15);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const bool shared = (i > 0 && found[i - 1].sigma == found[i].sigma) ||
                        (i + 1 < found.size() && found[i + 1].sigma == found[i].sigma);
    found[i].name = std::to_string(found[i].sigma);
    if (shared) {
      std::size_t first = i;
      while (first > 0 && found[first - 1].sigma == found[i].sigma) --first;
      found[i].name += static_cast<char>('a' + (i - first));
    }
  }
  return found;
}

std::vector<special_misorientation> hexagonal_twins(double c_over_a) {
  const double s3 = std::sqrt(3.0);
  const double a_axis[3] = {1, 0, 0};           // <11-20>
  const double m_axis[3] = {s3 / 2, 0.5, 0.0};  // <10-10>
  struct twin_def {
    const char* name;
    double angle;  // radians
    const double* axis;
  };
  const twin_def defs[] = {
      {"{10-12}", 2 * std::atan(c_over_a / s3), a_axis},
      {"{11-21}", 2 * std::atan(1 / (2 * c_over_a)), m_axis},
      {"{11-22}", 2 * std::atan(1 / c_over_a), m_axis},
      {"{10-11}", 2 * std::atan(s3 / (2 * c_over_a)), a_axis},
  };
  std::vector<special_misorientation> out;
  for (const twin_def& d : defs) {
    const double h = std::sin(d.angle / 2);
    const quat_d q{std::cos(d.angle / 2), h * d.axis[0], h * d.axis[1], h * d.axis[2]};
    special_misorientation t;
    t.name = d.name;
    t.rotation = reduce_misorientation(orient::laue_class::hexagonal_high, q);
    fill_equivalents(orient::laue_class::hexagonal_high, t);
    out.push_back(t);
  }
  return out;
}

double sigma_criterion::tolerance(std::int32_t sigma) const {
  const auto s = static_cast<double>(sigma);
  return limit / (exponent == 0.5 ? std::sqrt(s) : std::pow(s, exponent));
}

const special_misorientation* nearest_csl(const misorientation& d,
                                          const std::vector<special_misorientation>& table,
                                          const sigma_criterion& criterion,
                                          std::int32_t max_sigma) {
  const special_misorientation* best = nullptr;
  double best_distance = 0;
  for (const special_misorientation& e : table) {
    if ((best != nullptr && e.sigma > best->sigma) || e.sigma > max_sigma) break;
    const double tol = criterion.tolerance(e.sigma);
    // The angles of two misorientations differ by no more than their distance.
    if (std::fabs(d.angle - e.rotation.angle) > tol) continue;
    const double dist = distance_to(d.rotation, e);
    if (dist <= tol && (best == nullptr || dist < best_distance)) {
      best = &e;
      best_distance = dist;
    }
  }
  return best;
}

const special_misorientation* nearest_twin(const misorientation& d,
                                           const std::vector<special_misorientation>& twins,
                                           double tolerance) {
  const special_misorientation* best = nullptr;
  double best_distance = 0;
  for (const special_misorientation& t : twins) {
    if (std::fabs(d.angle - t.rotation.angle) > tolerance) continue;
    const double dist = distance_to(d.rotation, t);
    if (dist <= tolerance && (best == nullptr || dist < best_distance)) {
      best = &t;
      best_distance = dist;
    }
  }
  return best;
}

}  // namespace tjmap
