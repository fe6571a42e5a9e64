// Boundary character: the cubic CSL table against the literature and against
// its own integer matrices, disorientation axes in the fundamental zone, the
// hexagonal twins against 180-degree rotations about their planes' normals,
// boundary lengths of straight and round boundaries, classification on small
// sections, and the random angle distribution against random orientations.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "junctions/boundaries.hpp"
#include "junctions/crystal_symmetry.hpp"
#include "junctions/grain_statistics.hpp"
#include "misorientation/misorientation.hpp"
#include "section_fixture.hpp"

namespace tjmap::junctions::testing {
namespace {

constexpr double pi = 3.14159265358979323846;

quat_d axis_angle(double x, double y, double z, double degrees) {
  const double n = std::sqrt(x * x + y * y + z * z);
  const double h = degrees * pi / 360;
  return {std::cos(h), std::sin(h) * x / n, std::sin(h) * y / n, std::sin(h) * z / n};
}

quat_d random_rotation(std::mt19937_64& rng) {
  // Shoemake's uniform rotations.
  std::uniform_real_distribution<double> u(0, 1);
  const double a = u(rng), b = u(rng), c = u(rng);
  const double r1 = std::sqrt(1 - a), r2 = std::sqrt(a);
  return {r2 * std::cos(2 * pi * c), r1 * std::sin(2 * pi * b), r1 * std::cos(2 * pi * b),
          r2 * std::sin(2 * pi * c)};
}

orient::quaternion to_float(const quat_d& q) {
  return {static_cast<float>(q.w), static_cast<float>(q.x), static_cast<float>(q.y),
          static_cast<float>(q.z)};
}

// The rotation matrix of q (etog's sense), row-major.
void matrix_of(const quat_d& q, double r[3][3]) {
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  r[0][0] = 1 - 2 * (y * y + z * z);
  r[0][1] = 2 * (x * y - w * z);
  r[0][2] = 2 * (x * z + w * y);
  r[1][0] = 2 * (x * y + w * z);
  r[1][1] = 1 - 2 * (x * x + z * z);
  r[1][2] = 2 * (y * z - w * x);
  r[2][0] = 2 * (x * z - w * y);
  r[2][1] = 2 * (y * z + w * x);
  r[2][2] = 1 - 2 * (x * x + y * y);
}

TEST(csl_table, matches_the_published_cubic_csl_misorientations_up_to_sigma_29) {
  struct published {
    const char* name;
    double angle;
    int axis[3];  // ascending
  };
  const published want[] = {
      {"3", 60.00, {1, 1, 1}},   {"5", 36.87, {0, 0, 1}},   {"7", 38.21, {1, 1, 1}},
      {"9", 38.94, {0, 1, 1}},   {"11", 50.48, {0, 1, 1}},  {"13a", 22.62, {0, 0, 1}},
      {"13b", 27.80, {1, 1, 1}}, {"15", 48.19, {0, 1, 2}},  {"17a", 28.07, {0, 0, 1}},
      {"17b", 61.93, {1, 2, 2}}, {"19a", 26.53, {0, 1, 1}}, {"19b", 46.83, {1, 1, 1}},
      {"21a", 21.79, {1, 1, 1}}, {"21b", 44.42, {1, 1, 2}}, {"23", 40.46, {1, 1, 3}},
      {"25a", 16.26, {0, 0, 1}}, {"25b", 51.68, {1, 3, 3}}, {"27a", 31.59, {0, 1, 1}},
      {"27b", 35.43, {0, 1, 2}}, {"29a", 43.60, {0, 0, 1}}, {"29b", 46.40, {1, 2, 2}},
  };
  const std::vector<special_misorientation> table = cubic_csl_table(29);
  ASSERT_EQ(table.size(), std::size(want));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const special_misorientation& e = table[i];
    const published& p = want[i];
    EXPECT_EQ(e.name, p.name);
    EXPECT_NEAR(e.rotation.angle, p.angle, 0.01) << p.name;
    const double n = std::sqrt(
        static_cast<double>(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]));
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(e.rotation.axis[c], p.axis[c] / n, 1e-9) << p.name << " axis " << c;
    }
    // Sigma times the rotation matrix is a matrix of integers, and no smaller odd
    // number makes it one.
    double r[3][3];
    matrix_of(e.rotation.rotation, r);
    for (int s = 1; s <= e.sigma; s += 2) {
      bool integral = true;
      for (const auto& row : r) {
        for (const double v : row)
          integral = integral && std::fabs(v * s - std::round(v * s)) < 1e-9;
      }
      EXPECT_EQ(integral, s == e.sigma) << p.name << " times " << s;
    }
  }
}

TEST(disorientation, agrees_with_orient_and_puts_the_axis_in_the_fundamental_zone) {
  std::mt19937_64 rng(7);
  for (int c = 0; c < orient::laue_class_count; ++c) {
    const auto cls = static_cast<orient::laue_class>(c);
    const orient::quaternion* sym = orient::laue_rotation_quaternions(cls);
    const int n = orient::laue_rotation_count(cls);
    for (int trial = 0; trial < 200; ++trial) {
      const quat_d a = random_rotation(rng), b = random_rotation(rng);
      const misorientation m = disorientation_of(cls, a, cls, b);
      const double want =
          static_cast<double>(orient::laue_disorientation_angle(cls, to_float(a), to_float(b))) *
          180 / pi;
      ASSERT_NEAR(m.angle, want, 2e-3) << orient::laue_class_name(cls);
      // The reduced rotation is the misorientation under the symmetry.
      ASSERT_NEAR(misorientation_distance(cls, multiply(b, conjugate(a)), m.rotation), 0, 1e-5);
      // The same with either crystal given by another of its equivalents.
      const quat_d s1 = to_double(sym[trial % n]), s2 = to_double(sym[(trial * 7 + 3) % n]);
      const misorientation again = disorientation_of(cls, multiply(s1, a), cls, multiply(s2, b));
      ASSERT_NEAR(again.angle, m.angle, 1e-5);
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(again.axis[k], m.axis[k], 1e-5);
      if (cls == orient::laue_class::cubic_high) {
        ASSERT_GE(m.axis[0], -1e-12);
        ASSERT_LE(m.axis[0], m.axis[1] + 1e-12);
        ASSERT_LE(m.axis[1], m.axis[2] + 1e-12);
      } else if (cls == orient::laue_class::hexagonal_high) {
        ASSERT_GE(m.axis[2], -1e-12);
        const double azimuth = std::atan2(m.axis[1], m.axis[0]) * 180 / pi;
        ASSERT_GE(azimuth, -1e-6);
        ASSERT_LE(azimuth, 30 + 1e-6);
      } else {
        ASSERT_GE(m.axis[2], -1e-12);
      }
    }
  }
}

TEST(disorientation, of_a_twin_is_sixty_degrees_about_111_in_the_first_crystal) {
  std::mt19937_64 rng(3);
  const quat_d twin = axis_angle(-1, 1, 1, 60);  // another <111>, the same relation
  for (int trial = 0; trial < 20; ++trial) {
    const quat_d a = random_rotation(rng);
    const misorientation m = disorientation_of(orient::laue_class::cubic_high, a,
                                               orient::laue_class::cubic_high, multiply(twin, a));
    EXPECT_NEAR(m.angle, 60, 1e-9);
    for (const double x : m.axis) EXPECT_NEAR(x, 1 / std::sqrt(3.0), 1e-9);
  }
}

TEST(hexagonal_twins, are_the_half_turns_about_their_planes_normals) {
  // A twin by reflection in a plane is, in a centrosymmetric crystal, the half
  // turn about the plane's normal: h a* + k b* + l c* for plane (h k l).
  struct plane {
    const char* name;
    int h, k, l;
    double mg_angle;  // published for magnesium, c/a 1.624 (0: not checked)
  };
  const plane planes[] = {{"{10-12}", 1, 0, 2, 86.3},
                          {"{11-21}", 1, 1, 1, 0},
                          {"{11-22}", 1, 1, 2, 0},
                          {"{10-11}", 1, 0, 1, 56.2}};
  for (const double ratio : {1.624, 1.587, 1.856}) {
    const std::vector<special_misorientation> twins = hexagonal_twins(ratio);
    ASSERT_EQ(twins.size(), std::size(planes));
    for (std::size_t i = 0; i < twins.size(); ++i) {
      const plane& p = planes[i];
      EXPECT_EQ(twins[i].name, p.name);
      const double s3 = std::sqrt(3.0);
      // a* = (1, 1/sqrt 3, 0), b* = (0, 2/sqrt 3, 0), c* = (0, 0, 1/(c/a)) for a = 1.
      const double nx = p.h, ny = p.h / s3 + 2 * p.k / s3, nz = p.l / ratio;
      const quat_d half = axis_angle(nx, ny, nz, 180);
      EXPECT_NEAR(misorientation_distance(orient::laue_class::hexagonal_high, half,
                                          twins[i].rotation.rotation),
                  0, 1e-5)
          << p.name << " c/a " << ratio;
      if (ratio == 1.624 && p.mg_angle > 0) {
        EXPECT_NEAR(twins[i].rotation.angle, p.mg_angle, 0.15) << p.name;
      }
    }
  }
}

// A section of two grains either side of a straight line through the map's
// centre at `degrees` from +x.
fixture halves(bool hex, double degrees, const orient::euler_triple& a,
               const orient::euler_triple& b, int size = 80) {
  const double c = std::cos(degrees * pi / 180), s = std::sin(degrees * pi / 180);
  const double mid = (size - 1) / 2.0;
  fixture f = make_section(hex, size, size, [&](std::int32_t j, std::int32_t k) {
    const double x = (k - 1) + (hex && j % 2 == 0 ? 0.5 : 0.0) - mid;
    const double y = (j - 1) * (hex ? 0.8660254 : 1.0) - mid * (hex ? 0.8660254 : 1.0);
    return std::optional<orient::euler_triple>(-s * x + c * y > 0 ? a : b);
  });
  reconstruct(f, 5, 1);
  return f;
}

TEST(boundary_length, follows_straight_boundaries_at_any_angle) {
  for (const bool hex : {false, true}) {
    for (const double degrees : {0.0, 7.0, 22.5, 30.0, 45.0, 63.4, 80.0}) {
      const fixture f = halves(hex, degrees, grain_a, grain_b);
      ASSERT_EQ(f.s.grains.size(), 2u);
      const std::vector<boundary_record> b =
          find_boundaries(f.s, phase_symmetry{}, {}, boundary_settings{});
      ASSERT_EQ(b.size(), 1u);
      // The line across the map's box (cell edges included), centre to both sides.
      const double half_w = f.s.grid.n_cols_even / 2.0;
      const double half_h = f.s.grid.n_rows * static_cast<double>(f.s.grid.y_step) / 2;
      const double c = std::fabs(std::cos(degrees * pi / 180));
      const double s = std::fabs(std::sin(degrees * pi / 180));
      const double truth =
          2 * std::min(c > 1e-9 ? half_w / c : 1e300, s > 1e-9 ? half_h / s : 1e300);
      EXPECT_NEAR(b[0].length / truth, 1, 0.02)
          << (hex ? "HEX " : "SQR ") << degrees << " degrees: " << b[0].length << " of " << truth;
      if (!hex) {
        EXPECT_NEAR(b[0].staircase / truth, c + s, 0.03) << degrees << " degrees";
        EXPECT_EQ(b[0].edges, static_cast<std::int64_t>(std::llround(b[0].staircase)));
      }
    }
  }
}

TEST(boundary_length, of_a_round_grain_is_its_circumference) {
  for (const bool hex : {false, true}) {
    const double radius = 15;
    fixture f = make_section(hex, 60, 60, [&](std::int32_t j, std::int32_t k) {
      const double x = (k - 1) + (hex && j % 2 == 0 ? 0.5 : 0.0) - 30;
      const double y = (j - 1) * (hex ? 0.8660254 : 1.0) - 26;
      return std::optional<orient::euler_triple>(std::hypot(x, y) < radius ? grain_b : grain_a);
    });
    reconstruct(f, 5, 1);
    const std::vector<boundary_record> b =
        find_boundaries(f.s, phase_symmetry{}, {}, boundary_settings{});
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR(b[0].length / (2 * pi * radius), 1, 0.01) << (hex ? "HEX" : "SQR");
  }
}

orient::euler_triple euler_degrees(const quat_d& q) {
  double p1 = 0, P = 0, p2 = 0;
  quat_to_euler(q, p1, P, p2);
  return {static_cast<float>(p1 * 180 / pi), static_cast<float>(P * 180 / pi),
          static_cast<float>(p2 * 180 / pi)};
}

TEST(boundary_kind, follows_the_sigma_criterion_and_the_low_angle_limit) {
  const quat_d parent = axis_angle(0.3, -0.5, 0.8, 41);
  struct kind_case {
    const char* name;
    quat_d relation;  // the second grain's orientation is relation * parent
    double low_angle;
    double exponent;
    std::int32_t sigma;
    const char* twin;
    bool low;
  };
  // The Sigma 3 twin tilted about an axis normal to [111] by 8 and 9 degrees:
  // Brandon's limit is 8.66 degrees, Palumbo-Aust's 5.00.
  const quat_d tilt8 = multiply(axis_angle(1, -1, 0, 8), axis_angle(1, 1, 1, 60));
  const quat_d tilt9 = multiply(axis_angle(1, -1, 0, 9), axis_angle(1, 1, 1, 60));
  const kind_case cases[] = {
      {"sigma 3", axis_angle(1, 1, 1, 60), 15, 0.5, 3, "{111}", false},
      {"sigma 3 tilted 8", tilt8, 15, 0.5, 3, "{111}", false},
      {"sigma 3 tilted 8, palumbo", tilt8, 15, 5.0 / 6, 0, "", false},
      {"sigma 3 tilted 9", tilt9, 15, 0.5, 0, "", false},
      {"sigma 9", axis_angle(0, 1, 1, 38.94), 15, 0.5, 9, "", false},
      {"sigma 27a", axis_angle(0, 1, 1, 31.59), 15, 0.5, 27, "", false},
      {"sigma 5", axis_angle(1, 0, 0, 36.87), 15, 0.5, 5, "", false},
      {"12 degrees", axis_angle(1, 2, 3, 12), 15, 0.5, 1, "", true},
      {"12 degrees, limit 10", axis_angle(1, 2, 3, 12), 10, 0.5, 1, "", false},
  };
  for (const kind_case& c : cases) {
    const orient::euler_triple a = euler_degrees(parent);
    const orient::euler_triple b = euler_degrees(multiply(c.relation, parent));
    const fixture f = halves(false, 20, a, b, 30);
    ASSERT_EQ(f.s.grains.size(), 2u) << c.name;
    boundary_settings settings;
    settings.low_angle = c.low_angle;
    settings.criterion.exponent = c.exponent;
    const std::vector<boundary_record> found = find_boundaries(f.s, phase_symmetry{}, {}, settings);
    ASSERT_EQ(found.size(), 1u) << c.name;
    EXPECT_EQ(found[0].sigma, c.sigma) << c.name << " at " << found[0].m.angle;
    EXPECT_EQ(found[0].twin, c.twin) << c.name;
    EXPECT_EQ(found[0].low_angle, c.low) << c.name;
  }
}

TEST(boundary_kind, names_the_tension_twin_of_a_hexagonal_phase_from_its_lattice) {
  const std::vector<std::string> header = {
      "# Phase 1",
      "# MaterialName  \tMagnesium",
      "# Symmetry              62",
      "# LatticeConstants      3.209 3.209 5.211  90.000  90.000 120.000",
  };
  const std::vector<std::pair<std::int32_t, double>> ratios = hexagonal_ratios(header);
  ASSERT_FALSE(ratios.empty());
  EXPECT_NEAR(ratios.front().second, 5.211 / 3.209, 1e-6);
  ang_header h;
  for (const std::string& line : header) read_ang_header_line(line, h);
  const phase_symmetry symmetry(h);
  const quat_d parent = axis_angle(0.2, 0.1, 0.9, 17);
  // The half turn about the (10-12) normal, 86.3 degrees about <11-20> for Mg.
  const double ratio = 5.211 / 3.209;
  const quat_d twin = axis_angle(1, 1 / std::sqrt(3.0), 2 / ratio, 180);
  for (const auto& [relation, want] :
       {std::pair{twin, "{10-12}"}, std::pair{axis_angle(1, 0, 0, 70), ""}}) {
    const fixture f =
        halves(true, 35, euler_degrees(parent), euler_degrees(multiply(relation, parent)), 30);
    ASSERT_EQ(f.s.grains.size(), 2u);
    const std::vector<boundary_record> found =
        find_boundaries(f.s, symmetry, ratios, boundary_settings{});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].twin, want) << found[0].m.angle;
    EXPECT_EQ(found[0].sigma, 0);
  }
}

TEST(random_distribution, matches_the_angles_of_random_orientations_by_chi_square) {
  // 20000 random pairs per class at a fixed seed, 5-degree bins of the
  // computed distribution (bins expecting fewer than 5 merged into the next);
  // chi-square below its 0.1% point.
  std::mt19937_64 rng(2024);
  for (const orient::laue_class cls :
       {orient::laue_class::cubic_high, orient::laue_class::hexagonal_high,
        orient::laue_class::orthorhombic, orient::laue_class::tetragonal_high}) {
    const std::vector<double> p = random_angle_distribution(cls);
    double total = 0;
    for (const double v : p) total += v;
    EXPECT_NEAR(total, 1, 1e-9);
    const int n = 20000;
    std::vector<double> seen(180, 0);
    for (int i = 0; i < n; ++i) {
      const float angle = orient::laue_disorientation_angle(cls, to_float(random_rotation(rng)),
                                                            to_float(random_rotation(rng)));
      seen[static_cast<std::size_t>(
          std::min(179.0, std::floor(static_cast<double>(angle) * 180 / pi)))] += 1;
    }
    double chi2 = 0, expect = 0, got = 0;
    int bins = 0;
    for (int b = 0; b < 180; ++b) {
      expect += n * p[static_cast<std::size_t>(b)];
      got += seen[static_cast<std::size_t>(b)];
      if ((b % 5 == 4 || b == 179) && expect >= 5) {
        chi2 += (got - expect) * (got - expect) / expect;
        ++bins;
        expect = got = 0;
      }
    }
    EXPECT_EQ(got, 0) << "angles beyond the class's largest";
    // The 0.1% point of chi-square for df degrees of freedom (Wilson-Hilferty).
    const double df = bins - 1, z = 3.09;
    const double limit = df * std::pow(1 - 2 / (9 * df) + z * std::sqrt(2 / (9 * df)), 3);
    EXPECT_LT(chi2, limit) << orient::laue_class_name(cls) << " over " << bins << " bins";
  }
  // Mackenzie's cubic distribution: its largest angle and its peak at 45 degrees.
  const std::vector<double> cubic = random_angle_distribution(orient::laue_class::cubic_high);
  EXPECT_GT(cubic[62], 0);
  EXPECT_EQ(cubic[63], 0);
  int peak = 0;
  for (int b = 0; b < 180; ++b)
    peak = cubic[static_cast<std::size_t>(b)] > cubic[static_cast<std::size_t>(peak)] ? b : peak;
  EXPECT_NEAR(peak, 44.5, 1.5);
}

}  // namespace
}  // namespace tjmap::junctions::testing

namespace tjmap::junctions::testing {
namespace {

TEST(grain_statistics, give_size_shape_spread_and_parents) {
  // A tilted 2:1 ellipse (30 degrees, semi-axes 16 and 8) in a matrix; inside it
  // the orientation turns about z by 0.02 degrees per column (a gradient); a
  // Sigma 3 twin of the matrix fills the map's top rows.
  const quat_d twin = axis_angle(1, 1, 1, 60);
  const orient::euler_triple matrix = grain_b;
  quat_d mq{};
  {
    orient::quaternion f{};
    orient::etoq({matrix.phi1 * degree, matrix.PHI * degree, matrix.phi2 * degree}, f);
    mq = to_double(f);
  }
  const orient::euler_triple twinned = euler_degrees(multiply(twin, mq));
  const double t = 30 * pi / 180;
  fixture f = make_section(false, 60, 60, [&](std::int32_t j, std::int32_t k) {
    const double x = k - 30.5, y = j - 26.5;
    const double u = std::cos(t) * x + std::sin(t) * y, v = -std::sin(t) * x + std::cos(t) * y;
    if (u * u / 256 + v * v / 64 < 1) {
      return std::optional<orient::euler_triple>({static_cast<float>(0.02 * k), 0, 0});
    }
    // The matrix's points alternate between two of its cubic equivalents (phi2 and
    // phi2 + 90 degrees): the same orientation, so no spread.
    const orient::euler_triple turned{matrix.phi1, matrix.PHI, matrix.phi2 + 90};
    return std::optional<orient::euler_triple>(j > 52 ? twinned : (j + k) % 2 ? turned : matrix);
  });
  reconstruct(f, 5, 1);
  ASSERT_EQ(f.s.grains.size(), 3u);
  const std::vector<boundary_record> b =
      find_boundaries(f.s, phase_symmetry{}, {}, boundary_settings{});
  std::vector<float> kam;
  const std::vector<grain_statistic> g = grain_statistics(f.s, f.points, b, true, kam);
  // Grain numbers follow the first point in grid order: matrix 1, ellipse 2, twin 3.
  const grain_statistic& e = g[1];
  EXPECT_NEAR(e.ecd, 2 * std::sqrt(16.0 * 8.0), 0.2);
  EXPECT_NEAR(e.aspect_ratio, 2, 0.05);
  EXPECT_NEAR(e.major_axis, 30, 1);
  EXPECT_NEAR(e.perimeter, 77.5, 1.5);  // the ellipse's circumference
  // Each point's neighbours in the row differ by 0.02 degrees, those above and
  // below by 0: KAM is 0.01 inside and more at the rim; GOS is the mean
  // distance from the mean along the row.
  EXPECT_NEAR(e.kam, 0.01, 0.003);
  double k_sum = 0, n = 0;
  for (std::size_t i = 0; i < f.s.point_grain.size(); ++i) {
    if (f.s.point_grain[i] != 2) continue;
    k_sum += static_cast<double>(i % 60) + 1;
    ++n;
  }
  double spread = 0;
  for (std::size_t i = 0; i < f.s.point_grain.size(); ++i) {
    if (f.s.point_grain[i] == 2)
      spread += 0.02 * std::fabs(static_cast<double>(i % 60) + 1 - k_sum / n);
  }
  EXPECT_NEAR(e.gos, spread / n, 1e-3);
  EXPECT_NEAR(g[0].gos, 0, 1e-3);
  EXPECT_EQ(kam.size(), f.s.point_grain.size());
  // The twin joins the matrix; the ellipse is its own parent.
  EXPECT_EQ(g[0].parent, 1);
  EXPECT_EQ(g[2].parent, 1);
  EXPECT_EQ(g[1].parent, 2);
  EXPECT_EQ(g[0].parent_points, f.s.grains[0].points + f.s.grains[2].points);
  EXPECT_NEAR(mean_parent_ecd(g), (g[0].parent_ecd + g[1].parent_ecd) / 2, 1e-12);
}

}  // namespace
}  // namespace tjmap::junctions::testing
