// Inverse-pole-figure colours of the eleven Laue classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "colour/ipf_colour.hpp"
#include "colour/laue_colour.hpp"
#include "orient/laue.hpp"
#include "orient/orient.hpp"

namespace tjmap {
namespace {

using orient::laue_class;
using orient::orientation_matrix;
using orient::vector3;

constexpr float pi = 3.14159265f;
constexpr float one_level = 1.0f / 255.0f;

std::vector<laue_class> all_classes() {
  std::vector<laue_class> v;
  for (std::int32_t k = 0; k < orient::laue_class_count; ++k)
    v.push_back(static_cast<laue_class>(k));
  return v;
}

// Fixed-seed Euler triples from the generator's raw output (the same everywhere).
struct random_euler {
  std::mt19937 engine{424242u};
  float uniform() { return static_cast<float>(engine()) * (1.0f / 4294967296.0f); }
  orient::euler_triple next() {
    return {2.0f * pi * uniform(), std::acos(1.0f - 2.0f * uniform()), 2.0f * pi * uniform()};
  }
};

float difference(const rgb_colour& a, const rgb_colour& b) {
  return std::max(
      {std::fabs(a.red - b.red), std::fabs(a.green - b.green), std::fabs(a.blue - b.blue)});
}

const vector3 sample_x{1, 0, 0};
const vector3 sample_y{0, 1, 0};
const vector3 sample_z{0, 0, 1};

TEST(laue_ipf_colour, is_the_pages_colour_bit_for_bit_for_a_cubic_map_normal) {
  random_euler rng;
  std::vector<orient::euler_triple> triples{
      {0, 0, 0}, {0.5f, 0.7f, 0.2f}, {0, 0.7853982f, 0}, {0.7853982f, 0.9553166f, 0}};
  for (int k = 0; k < 5000; ++k) triples.push_back(rng.next());
  for (const orient::euler_triple& e : triples) {
    orientation_matrix g{};
    orient::etog(e, g);
    rgb_colour c{-1, -1, -1};
    laue_ipf_colour(laue_class::cubic_high, g, sample_z, c);
    float red = -2;
    float green = -2;
    float blue = -2;
    ipf_colour(e, red, green, blue);
    ASSERT_EQ(c.red, red) << e.phi1 << " " << e.PHI << " " << e.phi2;
    ASSERT_EQ(c.green, green);
    ASSERT_EQ(c.blue, blue);
  }
}

TEST(laue_ipf_colour, stays_in_0_to_1_with_its_largest_value_1) {
  random_euler rng;
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    for (int k = 0; k < 2000; ++k) {
      orientation_matrix g{};
      orient::etog(rng.next(), g);
      for (const vector3& v : {sample_x, sample_y, sample_z}) {
        rgb_colour c{};
        laue_ipf_colour(cls, g, v, c);
        for (float value : {c.red, c.green, c.blue}) {
          ASSERT_GE(value, 0.0f);
          ASSERT_LE(value, 1.0f);
        }
        ASSERT_EQ(std::max({c.red, c.green, c.blue}), 1.0f);
      }
    }
  }
}

// NaN angles (which the map reader accepts) give NaN, as the page's colour
// does: never a colour that looks like a measurement.
TEST(laue_ipf_colour, gives_nan_for_a_nan_orientation_in_every_class) {
  orientation_matrix g{};
  orient::etog({std::nanf(""), 0.5f, 0.2f}, g);
  for (laue_class cls : all_classes()) {
    rgb_colour c{};
    laue_ipf_colour(cls, g, sample_z, c);
    EXPECT_TRUE(std::isnan(c.red) && std::isnan(c.green) && std::isnan(c.blue))
        << orient::laue_class_name(cls);
  }
}

// The corners as the key has them: [001] red, the azimuth_end corner green and
// the azimuth_begin corner blue, pure. m-3m's [011] is the page's: 0.047 red.
TEST(laue_key, corners_are_pure_red_green_and_blue) {
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    laue_key_sector s{};
    laue_key_sector_of(cls, s);
    struct corner_case {
      const laue_key_corner& corner;
      rgb_colour want;
    };
    const bool page_key = cls == laue_class::cubic_high;
    const corner_case corners[] = {
        {s.red, {1, 0, 0}},
        {s.green, {page_key ? 0.0470f : 0.0f, 1, 0}},
        {s.blue, {0, 0, 1}},
    };
    for (const corner_case& c : corners) {
      SCOPED_TRACE(c.corner.label);
      // The corner's coordinates name its direction.
      const float sp = std::sin(c.corner.polar);
      EXPECT_NEAR(c.corner.direction(1), sp * std::cos(c.corner.azimuth), 1e-6f);
      EXPECT_NEAR(c.corner.direction(2), sp * std::sin(c.corner.azimuth), 1e-6f);
      EXPECT_NEAR(c.corner.direction(3), std::cos(c.corner.polar), 1e-6f);
      rgb_colour got{};
      laue_key_colour(cls, c.corner.polar, c.corner.azimuth, got);
      EXPECT_NEAR(got.red, c.want.red, page_key ? 5e-4f : 1e-6f);
      EXPECT_NEAR(got.green, c.want.green, 1e-6f);
      EXPECT_NEAR(got.blue, c.want.blue, 1e-6f);
    }
    // The red corner is red from any crystal setting that puts c along the normal.
    rgb_colour c{};
    laue_ipf_colour(cls, orientation_matrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, sample_z, c);
    EXPECT_EQ(c.red, 1.0f);
    EXPECT_EQ(c.green, 0.0f);
    EXPECT_EQ(c.blue, 0.0f);
  }
}

// The balanced key: the page formula's components to the power 1/4 (square
// roots where the page squares), so the corners stay pure and the sector's
// centre, where the three roots are equal, is white; for m-3m the page's own
// colours so taken.
TEST(laue_key, balanced_colours_are_the_page_colours_to_the_power_one_quarter) {
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    laue_key_sector s{};
    laue_key_sector_of(cls, s);
    for (int i = 0; i <= 20; ++i) {
      for (int j = 0; j <= 20; ++j) {
        const float azimuth =
            s.azimuth_begin + (s.azimuth_end - s.azimuth_begin) * static_cast<float>(i) / 20;
        const float polar = laue_sector_polar_limit(cls, azimuth) * static_cast<float>(j) / 20;
        rgb_colour page{};
        rgb_colour balanced{};
        if (cls != laue_class::cubic_high) {
          laue_key_colour(cls, polar, azimuth, page, key_style::page);
        } else {
          // m-3m's page key is the page's own colours; the balanced key takes
          // m and d of its sector as every class does, so compare with the
          // squared form of those.
          const float m = polar / laue_sector_polar_limit(cls, azimuth);
          const float d = (azimuth - s.azimuth_begin) / (s.azimuth_end - s.azimuth_begin);
          const float r = (1 - m) * (1 - m), g = d * m * d * m, b = (1 - d) * m * (1 - d) * m;
          const float top = std::max({r, g, b});
          page = {r / top, g / top, b / top};
        }
        laue_key_colour(cls, polar, azimuth, balanced, key_style::balanced);
        const rgb_colour want{std::pow(page.red, 0.25f), std::pow(page.green, 0.25f),
                              std::pow(page.blue, 0.25f)};
        ASSERT_LE(difference(balanced, want), 2e-3f) << i << " " << j;
      }
    }
    // The corners pure, as on the page.
    rgb_colour red{};
    laue_key_colour(cls, s.red.polar, s.red.azimuth, red, key_style::balanced);
    EXPECT_LE(difference(red, {1, 0, 0}), 1e-6f);
    rgb_colour blue{};
    laue_key_colour(cls, s.blue.polar, s.blue.azimuth, blue, key_style::balanced);
    EXPECT_LE(difference(blue, {0, 0, 1}), 1e-6f);
    rgb_colour green{};
    laue_key_colour(cls, s.green.polar, s.green.azimuth, green, key_style::balanced);
    EXPECT_LE(difference(green, {0, 1, 0}), 1e-6f);
    // White where the page is grey-free white: the three components equal.
    if (cls != laue_class::cubic_high && cls != laue_class::cubic_low) {
      // d = 1/2, m = 2/3 on the equator classes: 1 - m = d m = (1 - d) m.
      const float azimuth = 0.5f * (s.azimuth_begin + s.azimuth_end);
      rgb_colour centre{};
      laue_key_colour(cls, 2.0f / 3.0f * 0.5f * pi, azimuth, centre, key_style::balanced);
      EXPECT_LE(difference(centre, {1, 1, 1}), 1e-3f);
    }
  }
}

// How far a folded direction lies inside its sector (radians, negative outside).
float depth_in_sector(laue_class cls, float polar, float azimuth) {
  laue_key_sector s{};
  laue_key_sector_of(cls, s);
  const float polar_room = laue_sector_polar_limit(cls, azimuth) - polar;
  const float side_room =
      std::sin(polar) * std::min(azimuth - s.azimuth_begin, s.azimuth_end - azimuth);
  return std::min(polar_room, side_room);
}

// Symmetric equivalents S·g of one orientation are one colour, for every
// rotation of the class, along x, y and z, except within 0.5 deg of an edge.
TEST(laue_ipf_colour, is_the_same_for_every_symmetric_equivalent_away_from_the_edges) {
  random_euler rng;
  for (const key_style style : {key_style::page, key_style::balanced}) {
    for (laue_class cls : all_classes()) {
      SCOPED_TRACE(testing::Message() << orient::laue_class_name(cls)
                                      << (style == key_style::page ? " page" : " balanced"));
      const orientation_matrix* rotations = orient::laue_rotations(cls);
      int compared = 0;
      for (int k = 0; k < 400; ++k) {
        orientation_matrix g{};
        orient::etog(rng.next(), g);
        for (const vector3& v : {sample_x, sample_y, sample_z}) {
          vector3 r{};
          orient::mtov(g, v, r);
          float polar = 0;
          float azimuth = 0;
          laue_fold_direction(cls, r, polar, azimuth);
          if (depth_in_sector(cls, polar, azimuth) < 0.5f * pi / 180.0f) continue;
          rgb_colour want{};
          laue_ipf_colour(cls, g, v, want, style);
          for (std::int32_t i = 0; i < orient::laue_rotation_count(cls); ++i) {
            orientation_matrix sg{};
            orient::mtom(rotations[i], g, sg);
            rgb_colour got{};
            laue_ipf_colour(cls, sg, v, got, style);
            ASSERT_LE(difference(got, want), one_level) << "rotation " << i;
            ++compared;
          }
          // Inversion: the opposite direction, the same colour.
          const vector3 minus{-v(1), -v(2), -v(3)};
          rgb_colour opposite{};
          laue_ipf_colour(cls, g, minus, opposite, style);
          ASSERT_LE(difference(opposite, want), one_level);
        }
      }
      EXPECT_GT(compared, 1000);
    }
  }
}

// The fold lands inside the sector, on a symmetric equivalent of the direction.
TEST(laue_fold_direction, lands_in_the_sector_on_an_equivalent_direction) {
  random_euler rng;
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    laue_key_sector s{};
    laue_key_sector_of(cls, s);
    for (int k = 0; k < 1000; ++k) {
      orientation_matrix g{};
      orient::etog(rng.next(), g);
      vector3 r{};
      orient::mtov(g, sample_z, r);
      float polar = -1;
      float azimuth = -1;
      laue_fold_direction(cls, r, polar, azimuth);
      ASSERT_GE(azimuth, s.azimuth_begin - 1e-6f);
      ASSERT_LE(azimuth, s.azimuth_end + 1e-6f);
      ASSERT_GE(polar, 0.0f);
      ASSERT_LE(polar, laue_sector_polar_limit(cls, azimuth) + 1e-6f);
      const vector3 u{std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                      std::cos(polar)};
      float nearest = 10.0f;
      for (std::int32_t i = 0; i < orient::laue_rotation_count(cls); ++i) {
        vector3 sr{};
        orient::mtov(orient::laue_rotations(cls)[i], r, sr);
        for (float sign : {1.0f, -1.0f}) {
          float d = 0;
          for (int j = 1; j <= 3; ++j) d = std::max(d, std::fabs(sign * sr(j) - u(j)));
          nearest = std::min(nearest, d);
        }
      }
      ASSERT_LE(nearest, 2e-6f) << k;
    }
  }
}

// A hexagonal grain written in each of its 12 equivalent Euler forms is one
// colour; the cubic key colours the same forms differently (a checkerboard).
TEST(laue_ipf_colour, gives_one_colour_to_the_12_euler_forms_of_a_hexagonal_grain) {
  const orient::euler_triple grain{0.4f, 1.1f, 0.25f};
  orientation_matrix g{};
  orient::etog(grain, g);
  std::set<std::tuple<int, int, int>> cubic_colours;
  rgb_colour first{};
  for (std::int32_t i = 0; i < 12; ++i) {
    orientation_matrix sg{};
    orient::mtom(orient::laue_rotations(laue_class::hexagonal_high)[i], g, sg);
    orient::euler_triple form{};
    orient::gtoe(sg, form);
    orientation_matrix h{};
    orient::etog(form, h);
    rgb_colour c{};
    laue_ipf_colour(laue_class::hexagonal_high, h, sample_z, c);
    if (i == 0) first = c;
    EXPECT_LE(difference(c, first), one_level) << "form " << i;
    float red = 0;
    float green = 0;
    float blue = 0;
    ipf_colour(form, red, green, blue);
    cubic_colours.insert({static_cast<int>(std::lround(red * 255.0f)),
                          static_cast<int>(std::lround(green * 255.0f)),
                          static_cast<int>(std::lround(blue * 255.0f))});
  }
  EXPECT_GT(cubic_colours.size(), 1U);
}

TEST(laue_key_point, colours_the_projection_and_tells_the_sector_apart) {
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    laue_key_sector s{};
    laue_key_sector_of(cls, s);
    // A point well inside: halfway along the azimuths, half the polar limit.
    const float azimuth = 0.5f * (s.azimuth_begin + s.azimuth_end);
    const float polar = 0.5f * laue_sector_polar_limit(cls, azimuth);
    const float rho = std::tan(0.5f * polar);
    rgb_colour at_point{};
    EXPECT_TRUE(laue_key_point(cls, rho * std::cos(azimuth), rho * std::sin(azimuth), at_point));
    rgb_colour want{};
    laue_key_colour(cls, polar, azimuth, want);
    EXPECT_LE(difference(at_point, want), 1e-5f);
    // Just past the far edge: outside, and in mirror-bounded classes the colour
    // runs on from the inside.
    const float beyond = laue_sector_polar_limit(cls, azimuth) + 0.005f;
    const float rb = std::tan(0.5f * beyond);
    rgb_colour past{};
    const bool inside = laue_key_point(cls, rb * std::cos(azimuth), rb * std::sin(azimuth), past);
    EXPECT_FALSE(inside);
    const bool mirror_edge = cls != laue_class::triclinic && cls != laue_class::trigonal_low &&
                             cls != laue_class::trigonal_high && cls != laue_class::cubic_low;
    if (mirror_edge) {
      const float short_of = laue_sector_polar_limit(cls, azimuth) - 0.005f;
      const float rs = std::tan(0.5f * short_of);
      rgb_colour before{};
      EXPECT_TRUE(laue_key_point(cls, rs * std::cos(azimuth), rs * std::sin(azimuth), before));
      EXPECT_LE(difference(past, before), 0.05f);
    }
    // Near each corner, a small step into the sector: inside, and near the
    // corner's colour (for -1 the blue and green corners are one point, [100],
    // seen from either side of the seam).
    const float width = s.azimuth_end - s.azimuth_begin;
    const std::pair<const laue_key_corner*, float> steps[] = {
        {&s.red, s.azimuth_begin + 0.5f * width},
        {&s.green, s.azimuth_end - 0.25f * width},
        {&s.blue, s.azimuth_begin + 0.25f * width},
    };
    for (const auto& [c, towards] : steps) {
      const float rt = std::tan(0.25f * laue_sector_polar_limit(cls, towards));
      const float rc = std::tan(0.5f * c->polar);
      const float x = 0.99f * rc * std::cos(c->azimuth) + 0.01f * rt * std::cos(towards);
      const float y = 0.99f * rc * std::sin(c->azimuth) + 0.01f * rt * std::sin(towards);
      rgb_colour near_corner{};
      EXPECT_TRUE(laue_key_point(cls, x, y, near_corner)) << c->label;
      rgb_colour corner_colour{};
      laue_key_colour(cls, c->polar, c->azimuth, corner_colour);
      EXPECT_LE(difference(near_corner, corner_colour), 0.05f) << c->label;
    }
  }
}

// The b- and a-settings of a monoclinic phase: their unique axis along the
// normal is the red corner once the setting rotation is applied.
TEST(laue_ipf_colour, colours_each_monoclinic_setting_from_its_own_unique_axis) {
  struct row {
    std::int32_t code;
    orientation_matrix g;  // rows: crystal axes in sample coordinates
  };
  // b along z: crystal y = sample z; a along z: crystal x = sample z.
  const row rows[] = {
      {2, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}},
      {20, {{1, 0, 0, 0, 0, 1, 0, -1, 0}}},
      {21, {{0, 1, 0, 0, 0, 1, 1, 0, 0}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "code " << r.code);
    orientation_matrix p{};
    ASSERT_TRUE(orient::laue_setting_rotation(r.code, p));
    vector3 unique{};
    orient::mtov(r.g, sample_z, unique);
    orientation_matrix pg{};
    orient::mtom(p, r.g, pg);
    rgb_colour c{};
    laue_ipf_colour(laue_class::monoclinic, pg, sample_z, c);
    EXPECT_EQ(c.red, 1.0f);
    EXPECT_NEAR(c.green + c.blue, 0.0f, 1e-6f);
  }
}

// A Miller label as a direction of the crystal frame: [uvw] along x, y, z;
// [uvtw] as u a1 + v a2 + t a3 + w c with a1 along x (a minus for a bar).
vector3 direction_of_label(const std::string& label) {
  std::vector<float> index;
  float sign = 1;
  for (const char c : label) {
    if (c == '-') {
      sign = -1;
    } else if (c >= '0' && c <= '9') {
      index.push_back(sign * static_cast<float>(c - '0'));
      sign = 1;
    }
  }
  if (index.size() == 4) {
    const float h = 0.8660254f;
    return {index[0] - 0.5f * (index[1] + index[2]), h * (index[1] - index[2]), index[3]};
  }
  return {index.at(0), index.at(1), index.at(2)};
}

// Each code's corner labels name the directions its colours show: an
// orientation with the labelled direction of the code's own frame along the
// normal gets that corner's colour (pure red, green or blue).
TEST(laue_key_sector_of_code, labels_name_the_directions_the_colours_show) {
  for (std::int32_t k = 0; k < orient::laue_setting_count; ++k) {
    const orient::laue_setting& setting = orient::laue_settings()[k];
    SCOPED_TRACE(testing::Message() << "code " << setting.code);
    laue_key_sector sector{};
    ASSERT_TRUE(laue_key_sector_of_code(setting.code, sector));
    const auto unit = [](vector3 d) {
      const float length = std::sqrt(d(1) * d(1) + d(2) * d(2) + d(3) * d(3));
      for (int i = 1; i <= 3; ++i) d(i) /= length;
      return d;
    };
    const vector3 c = unit(direction_of_label(sector.red.label));
    // The colour along the normal of the orientation with crystal direction d there.
    const auto colour_of = [&](const vector3& d) {
      // g with g·z = d: rows are the crystal axes in sample coordinates, so d
      // is its third column; the other two complete a right-handed frame.
      const vector3 helper = std::fabs(d(3)) < 0.9f ? vector3{0, 0, 1} : vector3{1, 0, 0};
      vector3 u{d(2) * helper(3) - d(3) * helper(2), d(3) * helper(1) - d(1) * helper(3),
                d(1) * helper(2) - d(2) * helper(1)};
      const float ul = std::sqrt(u(1) * u(1) + u(2) * u(2) + u(3) * u(3));
      for (int i = 1; i <= 3; ++i) u(i) /= ul;
      const vector3 v{d(2) * u(3) - d(3) * u(2), d(3) * u(1) - d(1) * u(3),
                      d(1) * u(2) - d(2) * u(1)};
      orientation_matrix g{};
      for (int i = 1; i <= 3; ++i) {
        g(i, 1) = u(i);
        g(i, 2) = v(i);
        g(i, 3) = d(i);
      }
      orientation_matrix pg{};
      orient::mtom(setting.to_table, g, pg);
      rgb_colour got{};
      laue_ipf_colour(setting.cls, pg, sample_z, got);
      return got;
    };
    for (const laue_key_corner* corner :
         {&sector.red, &sector.blue, &sector.green, &sector.other}) {
      if (corner->label == nullptr ||
          (corner == &sector.green && sector.green.label == sector.blue.label)) {
        continue;  // -1: green and blue are one direction
      }
      SCOPED_TRACE(corner->label);
      const vector3 d = unit(direction_of_label(corner->label));
      rgb_colour want{};
      laue_key_colour(setting.cls, corner->polar, corner->azimuth, want);
      // The green corner of a side that a rotation joins to the blue one (2/m,
      // 4/m, -3, 6/m) is blue itself; a turn of 0.01 rad about c one way or the
      // other brings it into the sector.
      float best = difference(colour_of(d), want);
      if (corner == &sector.green) {
        for (const float t : {0.01f, -0.01f}) {
          const float ct = std::cos(t), st = std::sin(t);
          const float cd = c(1) * d(1) + c(2) * d(2) + c(3) * d(3);
          const vector3 cross{c(2) * d(3) - c(3) * d(2), c(3) * d(1) - c(1) * d(3),
                              c(1) * d(2) - c(2) * d(1)};
          vector3 turned{};
          for (int i = 1; i <= 3; ++i) {
            turned(i) = d(i) * ct + cross(i) * st + c(i) * cd * (1 - ct);
          }
          best = std::min(best, difference(colour_of(turned), want));
        }
      }
      EXPECT_LE(best, 0.05f) << "want " << want.red << " " << want.green << " " << want.blue;
    }
  }
}

}  // namespace
}  // namespace tjmap
