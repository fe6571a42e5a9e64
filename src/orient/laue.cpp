// The eleven Laue classes: their rotations as fixed data, quaternions, and the
// disorientation search over one or two classes.
#include "orient/laue.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

namespace orient {
namespace {

constexpr float h = 0.8660254f;   // sqrt(3)/2
constexpr float r = 0.70710678f;  // sqrt(1/2)

// One rotation written as it reads, row by row, stored column by column.
constexpr orientation_matrix rot(float a11, float a12, float a13, float a21, float a22, float a23,
                                 float a31, float a32, float a33) {
  return orientation_matrix{{a11, a21, a31, a12, a22, a32, a13, a23, a33}};
}

// Each class's rotations and their quaternions, in the same order. The classes of
// get_symop keep its order; 2/m is its tetragonal operators 1 and 4, 4/m its
// tetragonal 1, 4, 5, 6, -3 its trigonal 1 to 3, 6/m its hexagonal 1 to 6 and m-3
// its cubic 1 to 12.
// triclinic: 1 rotations
constexpr orientation_matrix triclinic_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),
};
constexpr quaternion triclinic_quaternions[] = {
    {1, 0, 0, 0},
};
// monoclinic: 2 rotations
constexpr orientation_matrix monoclinic_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),
    rot(-1, 0, 0, 0, -1, 0, 0, 0, 1),
};
constexpr quaternion monoclinic_quaternions[] = {
    {1, 0, 0, 0},
    {0, 0, 0, 1},
};
// orthorhombic: 4 rotations
constexpr orientation_matrix orthorhombic_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),
    rot(-1, 0, 0, 0, 1, 0, 0, 0, -1),
    rot(-1, 0, 0, 0, -1, 0, 0, 0, 1),
    rot(1, 0, 0, 0, -1, 0, 0, 0, -1),
};
constexpr quaternion orthorhombic_quaternions[] = {
    {1, 0, 0, 0},
    {0, 0, 1, 0},
    {0, 0, 0, 1},
    {0, 1, 0, 0},
};
// tetragonal_low: 4 rotations
constexpr orientation_matrix tetragonal_low_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),
    rot(-1, 0, 0, 0, -1, 0, 0, 0, 1),
    rot(0, 1, 0, -1, 0, 0, 0, 0, 1),
    rot(0, -1, 0, 1, 0, 0, 0, 0, 1),
};
constexpr quaternion tetragonal_low_quaternions[] = {
    {1, 0, 0, 0},
    {0, 0, 0, 1},
    {r, 0, 0, -r},
    {r, 0, 0, r},
};
// tetragonal_high: 8 rotations
constexpr orientation_matrix tetragonal_high_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),   rot(-1, 0, 0, 0, 1, 0, 0, 0, -1),
    rot(1, 0, 0, 0, -1, 0, 0, 0, -1), rot(-1, 0, 0, 0, -1, 0, 0, 0, 1),
    rot(0, 1, 0, -1, 0, 0, 0, 0, 1),  rot(0, -1, 0, 1, 0, 0, 0, 0, 1),
    rot(0, 1, 0, 1, 0, 0, 0, 0, -1),  rot(0, -1, 0, -1, 0, 0, 0, 0, -1),
};
constexpr quaternion tetragonal_high_quaternions[] = {
    {1, 0, 0, 0},  {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1},
    {r, 0, 0, -r}, {r, 0, 0, r}, {0, r, r, 0}, {0, r, -r, 0},
};
// trigonal_low: 3 rotations
constexpr orientation_matrix trigonal_low_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),
    rot(-0.5f, h, 0, -h, -0.5f, 0, 0, 0, 1),
    rot(-0.5f, -h, 0, h, -0.5f, 0, 0, 0, 1),
};
constexpr quaternion trigonal_low_quaternions[] = {
    {1, 0, 0, 0},
    {0.5f, 0, 0, -h},
    {0.5f, 0, 0, h},
};
// trigonal_high: 6 rotations
constexpr orientation_matrix trigonal_high_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),          rot(-0.5f, h, 0, -h, -0.5f, 0, 0, 0, 1),
    rot(-0.5f, -h, 0, h, -0.5f, 0, 0, 0, 1), rot(0.5f, h, 0, h, -0.5f, 0, 0, 0, -1),
    rot(-1, 0, 0, 0, 1, 0, 0, 0, -1),        rot(0.5f, -h, 0, -h, -0.5f, 0, 0, 0, -1),
};
constexpr quaternion trigonal_high_quaternions[] = {
    {1, 0, 0, 0},    {0.5f, 0, 0, -h}, {0.5f, 0, 0, h},
    {0, h, 0.5f, 0}, {0, 0, 1, 0},     {0, h, -0.5f, 0},
};
// hexagonal_low: 6 rotations
constexpr orientation_matrix hexagonal_low_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),          rot(-0.5f, h, 0, -h, -0.5f, 0, 0, 0, 1),
    rot(-0.5f, -h, 0, h, -0.5f, 0, 0, 0, 1), rot(0.5f, h, 0, -h, 0.5f, 0, 0, 0, 1),
    rot(-1, 0, 0, 0, -1, 0, 0, 0, 1),        rot(0.5f, -h, 0, h, 0.5f, 0, 0, 0, 1),
};
constexpr quaternion hexagonal_low_quaternions[] = {
    {1, 0, 0, 0},     {0.5f, 0, 0, -h}, {0.5f, 0, 0, h},
    {h, 0, 0, -0.5f}, {0, 0, 0, 1},     {h, 0, 0, 0.5f},
};
// hexagonal_high: 12 rotations
constexpr orientation_matrix hexagonal_high_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),           rot(-0.5f, h, 0, -h, -0.5f, 0, 0, 0, 1),
    rot(-0.5f, -h, 0, h, -0.5f, 0, 0, 0, 1),  rot(0.5f, h, 0, -h, 0.5f, 0, 0, 0, 1),
    rot(-1, 0, 0, 0, -1, 0, 0, 0, 1),         rot(0.5f, -h, 0, h, 0.5f, 0, 0, 0, 1),
    rot(-0.5f, -h, 0, -h, 0.5f, 0, 0, 0, -1), rot(1, 0, 0, 0, -1, 0, 0, 0, -1),
    rot(-0.5f, h, 0, h, 0.5f, 0, 0, 0, -1),   rot(0.5f, h, 0, h, -0.5f, 0, 0, 0, -1),
    rot(-1, 0, 0, 0, 1, 0, 0, 0, -1),         rot(0.5f, -h, 0, -h, -0.5f, 0, 0, 0, -1),
};
constexpr quaternion hexagonal_high_quaternions[] = {
    {1, 0, 0, 0},    {0.5f, 0, 0, -h}, {0.5f, 0, 0, h},  {h, 0, 0, -0.5f},
    {0, 0, 0, 1},    {h, 0, 0, 0.5f},  {0, 0.5f, -h, 0}, {0, 1, 0, 0},
    {0, 0.5f, h, 0}, {0, h, 0.5f, 0},  {0, 0, 1, 0},     {0, h, -0.5f, 0},
};
// cubic_low: 12 rotations
constexpr orientation_matrix cubic_low_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),   rot(0, 0, 1, 1, 0, 0, 0, 1, 0),
    rot(0, 1, 0, 0, 0, 1, 1, 0, 0),   rot(0, -1, 0, 0, 0, 1, -1, 0, 0),
    rot(0, -1, 0, 0, 0, -1, 1, 0, 0), rot(0, 1, 0, 0, 0, -1, -1, 0, 0),
    rot(0, 0, -1, 1, 0, 0, 0, -1, 0), rot(0, 0, -1, -1, 0, 0, 0, 1, 0),
    rot(0, 0, 1, -1, 0, 0, 0, -1, 0), rot(-1, 0, 0, 0, 1, 0, 0, 0, -1),
    rot(-1, 0, 0, 0, -1, 0, 0, 0, 1), rot(1, 0, 0, 0, -1, 0, 0, 0, -1),
};
constexpr quaternion cubic_low_quaternions[] = {
    {1, 0, 0, 0},
    {0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, -0.5f, -0.5f, -0.5f},
    {0.5f, -0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, -0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, -0.5f},
    {0.5f, -0.5f, -0.5f, 0.5f},
    {0.5f, 0.5f, -0.5f, -0.5f},
    {0.5f, -0.5f, 0.5f, -0.5f},
    {0, 0, 1, 0},
    {0, 0, 0, 1},
    {0, 1, 0, 0},
};
// cubic_high: 24 rotations
constexpr orientation_matrix cubic_high_rotations[] = {
    rot(1, 0, 0, 0, 1, 0, 0, 0, 1),    rot(0, 0, 1, 1, 0, 0, 0, 1, 0),
    rot(0, 1, 0, 0, 0, 1, 1, 0, 0),    rot(0, -1, 0, 0, 0, 1, -1, 0, 0),
    rot(0, -1, 0, 0, 0, -1, 1, 0, 0),  rot(0, 1, 0, 0, 0, -1, -1, 0, 0),
    rot(0, 0, -1, 1, 0, 0, 0, -1, 0),  rot(0, 0, -1, -1, 0, 0, 0, 1, 0),
    rot(0, 0, 1, -1, 0, 0, 0, -1, 0),  rot(-1, 0, 0, 0, 1, 0, 0, 0, -1),
    rot(-1, 0, 0, 0, -1, 0, 0, 0, 1),  rot(1, 0, 0, 0, -1, 0, 0, 0, -1),
    rot(0, 0, -1, 0, -1, 0, -1, 0, 0), rot(0, 0, 1, 0, -1, 0, 1, 0, 0),
    rot(0, 0, 1, 0, 1, 0, -1, 0, 0),   rot(0, 0, -1, 0, 1, 0, 1, 0, 0),
    rot(-1, 0, 0, 0, 0, -1, 0, -1, 0), rot(1, 0, 0, 0, 0, -1, 0, 1, 0),
    rot(1, 0, 0, 0, 0, 1, 0, -1, 0),   rot(-1, 0, 0, 0, 0, 1, 0, 1, 0),
    rot(0, -1, 0, -1, 0, 0, 0, 0, -1), rot(0, 1, 0, -1, 0, 0, 0, 0, 1),
    rot(0, 1, 0, 1, 0, 0, 0, 0, -1),   rot(0, -1, 0, 1, 0, 0, 0, 0, 1),
};
constexpr quaternion cubic_high_quaternions[] = {
    {1, 0, 0, 0},
    {0.5f, 0.5f, 0.5f, 0.5f},
    {0.5f, -0.5f, -0.5f, -0.5f},
    {0.5f, -0.5f, 0.5f, 0.5f},
    {0.5f, 0.5f, -0.5f, 0.5f},
    {0.5f, 0.5f, 0.5f, -0.5f},
    {0.5f, -0.5f, -0.5f, 0.5f},
    {0.5f, 0.5f, -0.5f, -0.5f},
    {0.5f, -0.5f, 0.5f, -0.5f},
    {0, 0, 1, 0},
    {0, 0, 0, 1},
    {0, 1, 0, 0},
    {0, r, 0, -r},
    {0, r, 0, r},
    {r, 0, r, 0},
    {r, 0, -r, 0},
    {0, 0, r, -r},
    {r, r, 0, 0},
    {r, -r, 0, 0},
    {0, 0, r, r},
    {0, r, -r, 0},
    {r, 0, 0, -r},
    {0, r, r, 0},
    {r, 0, 0, r},
};

struct class_table {
  const orientation_matrix* rotations;
  const quaternion* quaternions;
  std::int32_t count;
  const char* name;
  const char* system;
  float max_angle;  // largest disorientation, radians
};

template <std::size_t N>
constexpr class_table entry(const orientation_matrix (&g)[N], const quaternion (&q)[N],
                            const char* name, const char* system, float max_angle) {
  return class_table{g, q, static_cast<std::int32_t>(N), name, system, max_angle};
}

// Largest disorientations: 2 acos of the smallest possible largest |w|, that is
// (2 + sqrt 2)/4 for m-3m, (1 + sqrt 3)/4 for 6/mmm, cos(pi/8)/sqrt 2 for 4/mmm,
// sqrt 6/4 for -3m.
constexpr class_table tables[laue_class_count] = {
    entry(triclinic_rotations, triclinic_quaternions, "-1", "triclinic", 3.1415927f),
    entry(monoclinic_rotations, monoclinic_quaternions, "2/m", "monoclinic", 3.1415927f),
    entry(orthorhombic_rotations, orthorhombic_quaternions, "mmm", "orthorhombic", 2.0943951f),
    entry(tetragonal_low_rotations, tetragonal_low_quaternions, "4/m", "tetragonal", 3.1415927f),
    entry(tetragonal_high_rotations, tetragonal_high_quaternions, "4/mmm", "tetragonal",
          1.7177715f),
    entry(trigonal_low_rotations, trigonal_low_quaternions, "-3", "trigonal", 3.1415927f),
    entry(trigonal_high_rotations, trigonal_high_quaternions, "-3m", "trigonal", 1.8234766f),
    entry(hexagonal_low_rotations, hexagonal_low_quaternions, "6/m", "hexagonal", 3.1415927f),
    entry(hexagonal_high_rotations, hexagonal_high_quaternions, "6/mmm", "hexagonal", 1.6378338f),
    entry(cubic_low_rotations, cubic_low_quaternions, "m-3", "cubic", 1.5707964f),
    entry(cubic_high_rotations, cubic_high_quaternions, "m-3m", "cubic", 1.0960568f),
};

bool valid(laue_class cls) {
  const auto k = static_cast<std::int32_t>(cls);
  return k >= 0 && k < laue_class_count;
}

// The table of a class; a value outside the enum gets the triclinic one.
const class_table& table_of(laue_class cls) {
  return tables[valid(cls) ? static_cast<std::size_t>(cls) : 0U];
}

float dot(const quaternion& a, const quaternion& b) {
  return ((a.w * b.w + a.x * b.x) + a.y * b.y) + a.z * b.z;
}

// m = q2·q1*, the misorientation whose scalar part is dot(q1, q2).
quaternion relative(const quaternion& q1, const quaternion& q2) {
  return quaternion{((q2.w * q1.w + q2.x * q1.x) + q2.y * q1.y) + q2.z * q1.z,
                    ((q2.x * q1.w - q2.w * q1.x) - q2.y * q1.z) + q2.z * q1.y,
                    ((q2.y * q1.w + q2.x * q1.z) - q2.w * q1.y) - q2.z * q1.x,
                    ((q2.z * q1.w - q2.x * q1.y) + q2.y * q1.x) - q2.w * q1.z};
}

quaternion conjugate(const quaternion& q) {
  return quaternion{q.w, -q.x, -q.y, -q.z};
}

// Rotation angle of a unit quaternion, 0 to pi, from the arc tangent of its
// vector and scalar parts (accurate near 0, where 2 acos(w) is not).
float rotation_angle(const quaternion& q) {
  const float v = std::sqrt((q.x * q.x + q.y * q.y) + q.z * q.z);
  return 2.0f * std::atan(v / std::fabs(q.w));
}

// Index of the rotation s with the largest |dot(s, m)|, and that value.
std::int32_t best_rotation(const class_table& t, const quaternion& m, float& best) {
  std::int32_t k_best = 0;
  best = std::fabs(dot(t.quaternions[0], m));
  for (std::int32_t k = 1; k < t.count; ++k) {
    const float d = std::fabs(dot(t.quaternions[k], m));
    // Selects, not branches: which rotation wins is unpredictable.
    k_best = d > best ? k : k_best;
    best = d > best ? d : best;
  }
  return k_best;
}

// The best symmetric equivalent of m in closed form: c = the largest |w| of s*·m
// over the class's rotations s, v2 = the squared length of that product's
// vector part, formed without cancellation so that small angles stay accurate,
// and the rotation s itself. Every class's rotations are turns in the (w, z) and
// (x, y) planes of the quaternion (about c, and 2-folds about axes in the x-y
// plane), plus cubic's mixed pairs and thirds; with the absolute values of m's
// components each family is a projection onto a few directions of the first
// quadrant, and the signs of m's components pick the rotation among its family.
enum class fold_output { cosine, angle, rotation };

struct fold_result {
  float c;
  float v2;
  quaternion s;
};

template <fold_output out>
struct folder {
  float m[4];  // w, x, y, z
  float a[4];  // their absolute values
  fold_result best{-1.0f, 0.0f, {1.0f, 0.0f, 0.0f, 0.0f}};

  explicit folder(const quaternion& q)
      : m{q.w, q.x, q.y, q.z}, a{std::fabs(q.w), std::fabs(q.x), std::fabs(q.y), std::fabs(q.z)} {}

  void take(float c, float v2, const quaternion& s) {
    if constexpr (out != fold_output::cosine) best.v2 = c > best.c ? v2 : best.v2;
    if constexpr (out == fold_output::rotation) {
      best.s.w = c > best.c ? s.w : best.s.w;
      best.s.x = c > best.c ? s.x : best.s.x;
      best.s.y = c > best.c ? s.y : best.s.y;
      best.s.z = c > best.c ? s.z : best.s.z;
    }
    best.c = c > best.c ? c : best.c;
  }

  // The rotation cu along component i and su along j, signed as m is.
  template <int i, int j>
  void pair(float cu, float su) {
    constexpr int k = (i != 0 && j != 0) ? 0 : (i != 1 && j != 1) ? 1 : (i != 2 && j != 2) ? 2 : 3;
    constexpr int l = 6 - i - j - k;
    const float c = cu * a[i] + su * a[j];
    float v2 = 0.0f;
    if constexpr (out != fold_output::cosine) {
      const float perp = su * a[i] - cu * a[j];
      v2 = perp * perp + (a[k] * a[k] + a[l] * a[l]);
    }
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if constexpr (out == fold_output::rotation) {
      s[i] = std::copysign(cu, m[i]);
      s[j] = std::copysign(su, m[j]);
    }
    take(c, v2, quaternion{s[0], s[1], s[2], s[3]});
  }
  // Turns about c: (w, z) at the given directions.
  void wz(float cu, float su) { pair<0, 3>(cu, su); }
  // 2-folds about axes in the x-y plane: (x, y) at the given directions.
  void xy(float cu, float su) { pair<1, 2>(cu, su); }
  // The eight thirds of the cubic classes, 1/2 (+-1, +-1, +-1, +-1).
  void thirds() {
    const float c = 0.5f * (((a[0] + a[1]) + a[2]) + a[3]);
    float v2 = 0.0f;
    if constexpr (out != fold_output::cosine) {
      const float p1 = 0.5f * ((a[0] + a[1]) - (a[2] + a[3]));
      const float p2 = 0.5f * ((a[0] + a[2]) - (a[1] + a[3]));
      const float p3 = 0.5f * ((a[0] + a[3]) - (a[1] + a[2]));
      v2 = (p1 * p1 + p2 * p2) + p3 * p3;
    }
    quaternion s{};
    if constexpr (out == fold_output::rotation) {
      s = quaternion{std::copysign(0.5f, m[0]), std::copysign(0.5f, m[1]),
                     std::copysign(0.5f, m[2]), std::copysign(0.5f, m[3])};
    }
    take(c, v2, s);
  }
};

// Called once for each output, so inlined into its caller.
template <fold_output out>
fold_result fold(laue_class cls, const quaternion& m) {
  folder<out> f(m);
  switch (cls) {
    case laue_class::monoclinic:
      f.wz(1.0f, 0.0f);
      f.wz(0.0f, 1.0f);
      break;
    case laue_class::orthorhombic:
      f.wz(1.0f, 0.0f);
      f.wz(0.0f, 1.0f);
      f.xy(1.0f, 0.0f);
      f.xy(0.0f, 1.0f);
      break;
    case laue_class::tetragonal_low:
      f.wz(1.0f, 0.0f);
      f.wz(0.0f, 1.0f);
      f.wz(r, r);
      break;
    case laue_class::tetragonal_high:
      f.wz(1.0f, 0.0f);
      f.wz(0.0f, 1.0f);
      f.wz(r, r);
      f.xy(1.0f, 0.0f);
      f.xy(0.0f, 1.0f);
      f.xy(r, r);
      break;
    case laue_class::trigonal_low:
      f.wz(1.0f, 0.0f);
      f.wz(0.5f, h);
      break;
    case laue_class::trigonal_high:
      f.wz(1.0f, 0.0f);
      f.wz(0.5f, h);
      f.xy(h, 0.5f);
      f.xy(0.0f, 1.0f);
      break;
    case laue_class::hexagonal_low:
      f.wz(1.0f, 0.0f);
      f.wz(h, 0.5f);
      f.wz(0.5f, h);
      f.wz(0.0f, 1.0f);
      break;
    case laue_class::hexagonal_high:
      f.wz(1.0f, 0.0f);
      f.wz(h, 0.5f);
      f.wz(0.5f, h);
      f.wz(0.0f, 1.0f);
      f.xy(1.0f, 0.0f);
      f.xy(h, 0.5f);
      f.xy(0.5f, h);
      f.xy(0.0f, 1.0f);
      break;
    case laue_class::cubic_low:
      f.wz(1.0f, 0.0f);
      f.wz(0.0f, 1.0f);
      f.xy(1.0f, 0.0f);
      f.xy(0.0f, 1.0f);
      f.thirds();
      break;
    case laue_class::cubic_high:
      f.wz(1.0f, 0.0f);
      f.wz(0.0f, 1.0f);
      f.xy(1.0f, 0.0f);
      f.xy(0.0f, 1.0f);
      // The six halves: 4-folds about x, y, z and 2-folds about the <110>.
      f.wz(r, r);
      f.xy(r, r);
      f.template pair<0, 1>(r, r);
      f.template pair<0, 2>(r, r);
      f.template pair<1, 3>(r, r);
      f.template pair<2, 3>(r, r);
      f.thirds();
      break;
    default:  // triclinic, and any value outside the enum
      f.wz(1.0f, 0.0f);
      break;
  }
  return f.best;
}

}  // namespace

namespace {

constexpr orientation_matrix identity = rot(1, 0, 0, 0, 1, 0, 0, 0, 1);

// The settings of the symmetry codes; see laue.hpp.
constexpr laue_setting settings[laue_setting_count] = {
    {1, laue_class::triclinic, "-1", "x along a, z along c*", false, identity},
    {2, laue_class::monoclinic, "112/m", "unique axis c (z)", false, identity},
    // b-setting: the unique axis y to z (and z to x, x to y).
    {20, laue_class::monoclinic, "12/m1", "unique axis b (y)", true,
     rot(0, 0, 1, 1, 0, 0, 0, 1, 0)},
    // a-setting: the unique axis x to z (and y to x, z to y).
    {21, laue_class::monoclinic, "2/m11", "unique axis a (x)", true,
     rot(0, 1, 0, 0, 0, 1, 1, 0, 0)},
    {22, laue_class::orthorhombic, "mmm", "x, y, z along a, b, c", false, identity},
    {4, laue_class::tetragonal_low, "4/m", "x along a, z along c", false, identity},
    {42, laue_class::tetragonal_high, "4/mmm", "x along a, z along c", false, identity},
    {3, laue_class::trigonal_low, "-3", "x along a1, z along c", false, identity},
    // -3m1: 2-folds along a1, a2, a3 (0, 60, 120 deg); turned by -30 deg about z
    // they lie on the table's, at 330 = 150, 30 and 90 deg.
    {32, laue_class::trigonal_high, "-3m1", "x along a1, 2-folds along a1, a2, a3", true,
     rot(h, 0.5f, 0, -0.5f, h, 0, 0, 0, 1)},
    {6, laue_class::hexagonal_low, "6/m", "x along a1, z along c", false, identity},
    {62, laue_class::hexagonal_high, "6/mmm", "x along a1, z along c", false, identity},
    {23, laue_class::cubic_low, "m-3", "x, y, z along a, b, c", false, identity},
    {43, laue_class::cubic_high, "m-3m", "x, y, z along a, b, c", false, identity},
};

}  // namespace

const laue_setting* laue_setting_of_code(std::int32_t symmetry_code) {
  for (const laue_setting& s : settings) {
    if (s.code == symmetry_code) return &s;
  }
  return nullptr;
}

const laue_setting* laue_settings() {
  return settings;
}

bool laue_class_of_code(std::int32_t symmetry_code, laue_class& cls) {
  const laue_setting* s = laue_setting_of_code(symmetry_code);
  if (s == nullptr) return false;
  cls = s->cls;
  return true;
}

bool laue_setting_rotation(std::int32_t symmetry_code, orientation_matrix& p) {
  const laue_setting* s = laue_setting_of_code(symmetry_code);
  if (s == nullptr) return false;
  p = s->to_table;
  return true;
}

const char* laue_class_name(laue_class cls) {
  return valid(cls) ? table_of(cls).name : "?";
}

const char* laue_system_name(laue_class cls) {
  return valid(cls) ? table_of(cls).system : "?";
}

std::int32_t laue_rotation_count(laue_class cls) {
  return valid(cls) ? table_of(cls).count : 0;
}

const orientation_matrix* laue_rotations(laue_class cls) {
  return valid(cls) ? table_of(cls).rotations : nullptr;
}

const quaternion* laue_rotation_quaternions(laue_class cls) {
  return valid(cls) ? table_of(cls).quaternions : nullptr;
}

float laue_max_disorientation(laue_class cls) {
  return valid(cls) ? table_of(cls).max_angle : 0.0f;
}

void etoq(const euler_triple& e, quaternion& q) {
  const float c = std::cos(0.5f * e.PHI);
  const float s = std::sin(0.5f * e.PHI);
  const float sum = 0.5f * (e.phi1 + e.phi2);
  const float difference = 0.5f * (e.phi1 - e.phi2);
  q.w = c * std::cos(sum);
  q.x = -(s * std::cos(difference));
  q.y = -(s * std::sin(difference));
  q.z = -(c * std::sin(sum));
}

void gtoq(const orientation_matrix& g, quaternion& q) {
  const float t = (g(1, 1) + g(2, 2)) + g(3, 3);
  const float cw = 1.0f + t;
  const float cx = (1.0f + g(1, 1)) - (g(2, 2) + g(3, 3));
  const float cy = (1.0f + g(2, 2)) - (g(1, 1) + g(3, 3));
  const float cz = (1.0f + g(3, 3)) - (g(1, 1) + g(2, 2));
  // The largest of 4w², 4x², 4y², 4z² gives the best-conditioned square root.
  if (cw >= cx && cw >= cy && cw >= cz) {
    const float s = 0.5f * std::sqrt(cw);
    const float f = 0.25f / s;
    q = quaternion{s, (g(3, 2) - g(2, 3)) * f, (g(1, 3) - g(3, 1)) * f, (g(2, 1) - g(1, 2)) * f};
  } else if (cx >= cy && cx >= cz) {
    const float s = 0.5f * std::sqrt(cx);
    const float f = 0.25f / s;
    q = quaternion{(g(3, 2) - g(2, 3)) * f, s, (g(1, 2) + g(2, 1)) * f, (g(1, 3) + g(3, 1)) * f};
  } else if (cy >= cz) {
    const float s = 0.5f * std::sqrt(cy);
    const float f = 0.25f / s;
    q = quaternion{(g(1, 3) - g(3, 1)) * f, (g(1, 2) + g(2, 1)) * f, s, (g(2, 3) + g(3, 2)) * f};
  } else {
    const float s = 0.5f * std::sqrt(cz);
    const float f = 0.25f / s;
    q = quaternion{(g(2, 1) - g(1, 2)) * f, (g(1, 3) + g(3, 1)) * f, (g(2, 3) + g(3, 2)) * f, s};
  }
  if (q.w < 0.0f) q = quaternion{-q.w, -q.x, -q.y, -q.z};
}

void qtog(const quaternion& q, orientation_matrix& g) {
  const float xx = q.x * q.x;
  const float yy = q.y * q.y;
  const float zz = q.z * q.z;
  const float xy = q.x * q.y;
  const float xz = q.x * q.z;
  const float yz = q.y * q.z;
  const float wx = q.w * q.x;
  const float wy = q.w * q.y;
  const float wz = q.w * q.z;
  g(1, 1) = 1.0f - 2.0f * (yy + zz);
  g(1, 2) = 2.0f * (xy - wz);
  g(1, 3) = 2.0f * (xz + wy);
  g(2, 1) = 2.0f * (xy + wz);
  g(2, 2) = 1.0f - 2.0f * (xx + zz);
  g(2, 3) = 2.0f * (yz - wx);
  g(3, 1) = 2.0f * (xz - wy);
  g(3, 2) = 2.0f * (yz + wx);
  g(3, 3) = 1.0f - 2.0f * (xx + yy);
}

void qmul(const quaternion& a, const quaternion& b, quaternion& c) {
  c.w = ((a.w * b.w - a.x * b.x) - a.y * b.y) - a.z * b.z;
  c.x = ((a.w * b.x + a.x * b.w) + a.y * b.z) - a.z * b.y;
  c.y = ((a.w * b.y - a.x * b.z) + a.y * b.w) + a.z * b.x;
  c.z = ((a.w * b.z + a.x * b.y) - a.y * b.x) + a.z * b.w;
}

void laue_disorientation(laue_class a, const euler_triple& e1, laue_class b, const euler_triple& e2,
                         float& angle) {
  quaternion q1;
  quaternion q2;
  etoq(e1, q1);
  etoq(e2, q2);
  if (a == b) {
    angle = laue_disorientation_angle(a, q1, q2);
    return;
  }
  // (s_i q1)(s_j q2)* has w = dot(s_i, s_j m) with m = q2 q1*: for every s_j of
  // the second class, the best s_i of the first.
  const class_table& ta = table_of(a);
  const class_table& tb = table_of(b);
  const quaternion m = relative(q1, q2);
  float best = -1.0f;
  quaternion best_product{1.0f, 0.0f, 0.0f, 0.0f};
  for (std::int32_t j = 0; j < tb.count; ++j) {
    quaternion t;
    qmul(tb.quaternions[j], m, t);
    float d;
    const std::int32_t i = best_rotation(ta, t, d);
    if (d > best) {
      best = d;
      qmul(conjugate(ta.quaternions[i]), t, best_product);
    }
  }
  angle = best < 0.0f ? std::numeric_limits<float>::quiet_NaN() : rotation_angle(best_product);
}

float laue_disorientation_angle(laue_class cls, const quaternion& q1, const quaternion& q2) {
  const fold_result f = fold<fold_output::angle>(cls, relative(q1, q2));
  // No candidate taken: a NaN component.
  if (f.c < 0.0f) return std::numeric_limits<float>::quiet_NaN();
  // c = 0 gives atan(inf) = pi/2. atan of the ratio costs a third of atan2.
  return 2.0f * std::atan(std::sqrt(f.v2) / f.c);
}

float laue_disorientation_cosine(laue_class cls, const quaternion& q1, const quaternion& q2) {
  const float c = fold<fold_output::cosine>(cls, relative(q1, q2)).c;
  if (c < 0.0f) return std::numeric_limits<float>::quiet_NaN();
  return c < 1.0f ? c : 1.0f;
}

void laue_reduce(laue_class cls, const quaternion& reference, quaternion& q) {
  // dot(reference, s q) = dot(s, reference q*): the fold's rotation s is the one.
  const quaternion s = fold<fold_output::rotation>(cls, relative(q, reference)).s;
  quaternion p;
  qmul(s, q, p);
  if (dot(reference, p) < 0.0f) p = quaternion{-p.w, -p.x, -p.y, -p.z};
  q = p;
}

}  // namespace orient
