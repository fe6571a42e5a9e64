#include "colour/laue_colour.hpp"

#include <algorithm>
#include <cmath>

#include "colour/ipf_colour.hpp"

namespace tjmap {
namespace {

using orient::laue_class;

constexpr float pi = orient::const1;
constexpr float two_pi = orient::const1 + orient::const1;
constexpr float h = 0.8660254f;    // sqrt(3)/2
constexpr float r2 = 0.70710678f;  // sqrt(1/2)
constexpr float r3 = 0.57735027f;  // sqrt(1/3)

// A class's sector: the order n of its rotations about c, whether it has the
// 2-folds about axes in the x-y plane (then the sector is half the n-fold wedge,
// between two mirrors), and the key's corners.
struct sector_table {
  int n;
  bool dihedral;
  laue_key_sector key;
};

constexpr laue_key_corner corner(float x, float y, float z, float polar, float azimuth,
                                 const char* label) {
  return laue_key_corner{{x, y, z}, polar, azimuth, label};
}

constexpr laue_key_sector wedge(float end, float gx, float gy, const char* red, const char* blue,
                                const char* green) {
  return laue_key_sector{corner(0, 0, 1, 0, 0, red),
                         corner(gx, gy, 0, 0.5f * pi, end, green),
                         corner(1, 0, 0, 0.5f * pi, 0, blue),
                         0.0f,
                         end,
                         false,
                         corner(0, 0, 0, 0, 0, nullptr)};
}

constexpr sector_table make_table(laue_class cls) {
  switch (cls) {
    case laue_class::monoclinic:
      return {2, false, wedge(pi, -1, 0, "[001]", "[100]", "[-100]")};
    case laue_class::orthorhombic:
      return {2, true, wedge(0.5f * pi, 0, 1, "[001]", "[100]", "[010]")};
    case laue_class::tetragonal_low:
      return {4, false, wedge(0.5f * pi, 0, 1, "[001]", "[100]", "[010]")};
    case laue_class::tetragonal_high:
      return {4, true, wedge(0.25f * pi, r2, r2, "[001]", "[100]", "[110]")};
    case laue_class::trigonal_low:
      return {3, false, wedge(two_pi / 3.0f, -0.5f, h, "[0001]", "[2-1-10]", "[-12-10]")};
    case laue_class::trigonal_high:
      return {3, true, wedge(pi / 3.0f, 0.5f, h, "[0001]", "[2-1-10]", "[11-20]")};
    case laue_class::hexagonal_low:
      return {6, false, wedge(pi / 3.0f, 0.5f, h, "[0001]", "[2-1-10]", "[11-20]")};
    case laue_class::hexagonal_high:
      return {6, true, wedge(pi / 6.0f, h, 0.5f, "[0001]", "[2-1-10]", "[10-10]")};
    case laue_class::cubic_low: {
      const float edge = 0.25f * pi;  // [101] and [011] lie 45 deg from [001]
      return {0, false,
              laue_key_sector{corner(0, 0, 1, 0, 0, "[001]"),
                              corner(0, r2, r2, edge, 0.5f * pi, "[011]"),
                              corner(r2, 0, r2, edge, 0, "[101]"), 0.0f, 0.5f * pi, true,
                              corner(r3, r3, r3, 0.95531662f, 0.25f * pi, "[111]")}};
    }
    case laue_class::cubic_high:
      return {0, false,
              laue_key_sector{corner(0, 0, 1, 0, 0, "[001]"),
                              corner(0, r2, r2, 0.25f * pi, 0.5f * pi, "[011]"),
                              corner(r3, r3, r3, 0.95531662f, 0.25f * pi, "[111]"), 0.25f * pi,
                              0.5f * pi, true, corner(0, 0, 0, 0, 0, nullptr)}};
    default:  // triclinic, and values outside the enum
      return {1, false, wedge(two_pi, 1, 0, "[001]", "[100]", "[100]")};
  }
}

constexpr sector_table tables[orient::laue_class_count] = {
    make_table(laue_class::triclinic),       make_table(laue_class::monoclinic),
    make_table(laue_class::orthorhombic),    make_table(laue_class::tetragonal_low),
    make_table(laue_class::tetragonal_high), make_table(laue_class::trigonal_low),
    make_table(laue_class::trigonal_high),   make_table(laue_class::hexagonal_low),
    make_table(laue_class::hexagonal_high),  make_table(laue_class::cubic_low),
    make_table(laue_class::cubic_high),
};

const sector_table& table_of(laue_class cls) {
  const auto k = static_cast<std::int32_t>(cls);
  return tables[k >= 0 && k < orient::laue_class_count ? k : 0];
}

// Angle of (x, y) from the positive x axis, 0..2 pi, through atan of a ratio
// at most 1 (a third of the cost of atan2 here).
float angle_of(float x, float y) {
  const float ax = std::fabs(x);
  const float ay = std::fabs(y);
  if (ax == 0.0f && ay == 0.0f) return 0.0f;
  float a = ay <= ax ? std::atan(ay / ax) : 0.5f * pi - std::atan(ax / ay);  // 0..pi/2
  if (x < 0.0f) a = pi - a;
  if (y < 0.0f) a = two_pi - a;
  return a >= two_pi ? 0.0f : a;  // NaN stays NaN
}

// Polar angle and azimuth (0..2 pi) of a direction of any length.
void polar_azimuth(float x, float y, float z, float& polar, float& azimuth) {
  polar = angle_of(z, std::sqrt(x * x + y * y));
  azimuth = angle_of(x, y);
}

void scale_to_largest(float red, float green, float blue, rgb_colour& out) {
  const float largest = std::max(red, std::max(green, blue));
  const float f = 1.0f / largest;
  // The largest is exactly 1, the others within an ulp of their quotients.
  out = rgb_colour{red == largest ? 1.0f : red * f, green == largest ? 1.0f : green * f,
                   blue == largest ? 1.0f : blue * f};
}

}  // namespace

void laue_key_sector_of(laue_class cls, laue_key_sector& sector) {
  sector = table_of(cls).key;
}

bool laue_key_sector_of_code(std::int32_t symmetry_code, laue_key_sector& sector) {
  const orient::laue_setting* setting = orient::laue_setting_of_code(symmetry_code);
  if (setting == nullptr) return false;
  sector = table_of(setting->cls).key;
  // The table's corners as directions of the code's own frame, P^T of each.
  switch (symmetry_code) {
    case 20:  // unique axis b: the table's z, x, -x are b, c, -c
      sector.red.label = "[010]";
      sector.blue.label = "[001]";
      sector.green.label = "[00-1]";
      break;
    case 21:  // unique axis a: the table's z, x, -x are a, b, -b
      sector.red.label = "[100]";
      sector.blue.label = "[010]";
      sector.green.label = "[0-10]";
      break;
    case 32:  // -3m1: the table's 0 and 60 deg are 30 and 90 deg from a1
      sector.blue.label = "[10-10]";
      sector.green.label = "[01-10]";
      break;
    default:
      break;
  }
  return true;
}

float laue_sector_polar_limit(laue_class cls, float azimuth) {
  if (cls == laue_class::cubic_low) {
    // The edges z = x (phi below 45 deg) and z = y: tan(theta) = 1 / max(cos, sin).
    return std::atan2(1.0f, std::max(std::cos(azimuth), std::sin(azimuth)));
  }
  if (cls == laue_class::cubic_high) return std::atan2(1.0f, std::sin(azimuth));  // z = y
  return 0.5f * pi;
}

void laue_fold_direction(laue_class cls, const orient::vector3& crystal_direction, float& polar,
                         float& azimuth) {
  float x = crystal_direction(1);
  float y = crystal_direction(2);
  float z = crystal_direction(3);
  if (cls == laue_class::cubic_high || cls == laue_class::cubic_low) {
    // The mirrors normal to the axes make every component positive.
    x = std::fabs(x);
    y = std::fabs(y);
    z = std::fabs(z);
    // A 3-fold about [111] brings the largest component to z.
    if (x > z && x >= y) {
      const float t = x;  // (x, y, z) -> (y, z, x)
      x = y;
      y = z;
      z = t;
    } else if (y > z && y > x) {
      const float t = y;  // (x, y, z) -> (z, x, y)
      y = x;
      x = z;
      z = t;
    }
    // m-3m's mirrors x = y: y the larger of the two.
    if (cls == laue_class::cubic_high && x > y) std::swap(x, y);
    polar_azimuth(x, y, z, polar, azimuth);
    return;
  }
  if (z < 0.0f) {  // inversion
    x = -x;
    y = -y;
    z = -z;
  }
  const sector_table& t = table_of(cls);
  polar_azimuth(x, y, z, polar, azimuth);
  const float wedge_width = two_pi / static_cast<float>(t.n);
  // The wedge's own azimuth: a whole number of wedges off (floor, not fmod: the
  // same within rounding and a fraction of the cost).
  azimuth -= std::floor(azimuth / wedge_width) * wedge_width;
  if (azimuth < 0.0f || azimuth >= wedge_width) azimuth = 0.0f;
  if (t.dihedral && azimuth > 0.5f * wedge_width) azimuth = wedge_width - azimuth;
}

void laue_key_colour(laue_class cls, float polar, float azimuth, rgb_colour& out, key_style style) {
  const sector_table& t = table_of(cls);
  const float begin = t.key.azimuth_begin;
  const float end = t.key.azimuth_end;
  const float phi = std::clamp(azimuth, begin, end);
  if (cls == laue_class::cubic_high && style == key_style::page) {
    // The page's key, from the direction at (polar, phi).
    const float s = std::sin(polar);
    const orient::vector3 r{s * std::cos(phi), s * std::sin(phi), std::cos(polar)};
    ipf_colour_of_direction(r, out.red, out.green, out.blue);
    return;
  }
  const float m = std::clamp(polar / laue_sector_polar_limit(cls, phi), 0.0f, 1.0f);
  const float d = (phi - begin) / (end - begin);
  const float green_root = d * m;
  const float blue_root = (1.0f - d) * m;
  if (style == key_style::balanced) {
    scale_to_largest(std::sqrt(1.0f - m), std::sqrt(green_root), std::sqrt(blue_root), out);
    return;
  }
  scale_to_largest((1.0f - m) * (1.0f - m), green_root * green_root, blue_root * blue_root, out);
}

void laue_ipf_colour(laue_class cls, const orient::orientation_matrix& g,
                     const orient::vector3& sample_direction, rgb_colour& out, key_style style) {
  orient::vector3 r;
  orient::mtov(g, sample_direction, r);
  if (cls == laue_class::cubic_high && style == key_style::page) {
    ipf_colour_of_direction(r, out.red, out.green, out.blue);
    return;
  }
  float polar;
  float azimuth;
  laue_fold_direction(cls, r, polar, azimuth);
  laue_key_colour(cls, polar, azimuth, out, style);
}

bool laue_key_point(laue_class cls, float x, float y, rgb_colour& out, key_style style) {
  const float rho2 = x * x + y * y;
  const orient::vector3 v{2.0f * x, 2.0f * y, 1.0f - rho2};  // length 1 + rho2
  float polar;
  float azimuth;
  polar_azimuth(v(1), v(2), v(3), polar, azimuth);
  const laue_key_sector& key = table_of(cls).key;
  const bool inside = azimuth >= key.azimuth_begin && azimuth <= key.azimuth_end &&
                      polar <= laue_sector_polar_limit(cls, azimuth);
  if (cls == laue_class::cubic_high && style == key_style::page) {
    const float length = 1.0f + rho2;
    const orient::vector3 u{v(1) / length, v(2) / length, v(3) / length};
    ipf_colour_of_direction(u, out.red, out.green, out.blue);
    return inside;
  }
  float folded_polar;
  float folded_azimuth;
  laue_fold_direction(cls, v, folded_polar, folded_azimuth);
  laue_key_colour(cls, folded_polar, folded_azimuth, out, style);
  return inside;
}

}  // namespace tjmap
