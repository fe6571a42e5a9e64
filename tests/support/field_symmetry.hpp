// The proper rotations of every .ang symmetry code as crystallographers write
// them for that code's setting: axis and angle in the code's own crystal frame
// (x along a or a1, z along c; for the monoclinic b- and a-settings the unique
// axis is y or x). Written from the point groups themselves, not from orient's
// tables, so that tests can hold the tables and settings to them. Each code also
// lists a few rotations that are not among its symmetries (the other setting's
// 2-folds, say), to show that a test can tell them apart.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "orient/orient.hpp"

namespace tjmap::testing_support {

struct axis_angle {
  double x, y, z;  // any length
  double degrees;
};

struct field_code {
  std::int32_t code;
  const char* name;  // readable test names: "code_32_trigonal_3bar_m1"
  std::vector<axis_angle> rotations;
  std::vector<axis_angle> not_symmetries;
};

// Test names: the code's name, not its bytes.
inline void PrintTo(const field_code& code, std::ostream* os) {
  *os << code.name;
}

// The axis at `degrees` from x in the x-y plane.
inline axis_angle in_plane(double azimuth_degrees, double turn) {
  const double a = azimuth_degrees * 3.14159265358979323846 / 180.0;
  return {std::cos(a), std::sin(a), 0, turn};
}

inline std::vector<field_code> field_codes() {
  const axis_angle identity{0, 0, 1, 0};
  std::vector<axis_angle> cubic_low{identity,        {1, 0, 0, 180},  {0, 1, 0, 180},
                                    {0, 0, 1, 180},  {1, 1, 1, 120},  {1, 1, 1, 240},
                                    {-1, 1, 1, 120}, {-1, 1, 1, 240}, {1, -1, 1, 120},
                                    {1, -1, 1, 240}, {1, 1, -1, 120}, {1, 1, -1, 240}};
  std::vector<axis_angle> cubic_high = cubic_low;
  for (const axis_angle& a : std::vector<axis_angle>{{1, 0, 0, 90},
                                                     {1, 0, 0, 270},
                                                     {0, 1, 0, 90},
                                                     {0, 1, 0, 270},
                                                     {0, 0, 1, 90},
                                                     {0, 0, 1, 270},
                                                     {1, 1, 0, 180},
                                                     {1, -1, 0, 180},
                                                     {1, 0, 1, 180},
                                                     {1, 0, -1, 180},
                                                     {0, 1, 1, 180},
                                                     {0, 1, -1, 180}}) {
    cubic_high.push_back(a);
  }
  std::vector<axis_angle> hexagonal_high;
  for (int k = 0; k < 6; ++k) hexagonal_high.push_back({0, 0, 1, 60.0 * k});
  for (int k = 0; k < 6; ++k) hexagonal_high.push_back(in_plane(30.0 * k, 180));
  return {
      {1, "code_1_triclinic", {identity}, {{0, 0, 1, 180}}},
      {2,
       "code_2_monoclinic_c_unique",
       {identity, {0, 0, 1, 180}},
       {{0, 1, 0, 180}, {1, 0, 0, 180}}},
      {20,
       "code_20_monoclinic_b_unique",
       {identity, {0, 1, 0, 180}},
       {{0, 0, 1, 180}, {1, 0, 0, 180}}},
      {21,
       "code_21_monoclinic_a_unique",
       {identity, {1, 0, 0, 180}},
       {{0, 0, 1, 180}, {0, 1, 0, 180}}},
      {22,
       "code_22_orthorhombic",
       {identity, {1, 0, 0, 180}, {0, 1, 0, 180}, {0, 0, 1, 180}},
       {{0, 0, 1, 90}, {1, 1, 0, 180}}},
      {4,
       "code_4_tetragonal_4_m",
       {identity, {0, 0, 1, 90}, {0, 0, 1, 180}, {0, 0, 1, 270}},
       {{1, 0, 0, 180}, {1, 1, 0, 180}}},
      {42,
       "code_42_tetragonal_4_mmm",
       {identity,
        {0, 0, 1, 90},
        {0, 0, 1, 180},
        {0, 0, 1, 270},
        {1, 0, 0, 180},
        {0, 1, 0, 180},
        {1, 1, 0, 180},
        {1, -1, 0, 180}},
       {{0, 0, 1, 45}, {1, 0, 1, 180}}},
      {3,
       "code_3_trigonal_3bar",
       {identity, {0, 0, 1, 120}, {0, 0, 1, 240}},
       {{0, 0, 1, 60}, in_plane(0, 180)}},
      // -3m1: the 2-folds along a1, a2 and a3 (0, 120, 240 deg: the lines at 0, 60, 120).
      {32,
       "code_32_trigonal_3bar_m1",
       {identity,
        {0, 0, 1, 120},
        {0, 0, 1, 240},
        in_plane(0, 180),
        in_plane(120, 180),
        in_plane(240, 180)},
       {in_plane(30, 180), in_plane(90, 180), in_plane(150, 180), {0, 0, 1, 60}}},
      {6,
       "code_6_hexagonal_6_m",
       {identity, {0, 0, 1, 60}, {0, 0, 1, 120}, {0, 0, 1, 180}, {0, 0, 1, 240}, {0, 0, 1, 300}},
       {in_plane(0, 180), in_plane(30, 180)}},
      {62, "code_62_hexagonal_6_mmm", hexagonal_high, {{0, 0, 1, 30}, in_plane(15, 180)}},
      {23, "code_23_cubic_m_3bar", cubic_low, {{0, 0, 1, 90}, {1, 1, 0, 180}}},
      {43, "code_43_cubic_m_3bar_m", cubic_high, {{0, 0, 1, 45}, {1, 1, 1, 60}}},
  };
}

// The matrix of a rotation by `degrees` about `axis`, in etog's sense: S·g is
// the orientation with the crystal turned by S (S = R(q) of the axis-angle
// quaternion q).
inline orient::orientation_matrix rotation_matrix(const axis_angle& a) {
  const double length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  const double x = a.x / length, y = a.y / length, z = a.z / length;
  const double t = a.degrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(t), s = std::sin(t), v = 1 - c;
  const double m[3][3] = {{c + x * x * v, x * y * v - z * s, x * z * v + y * s},
                          {y * x * v + z * s, c + y * y * v, y * z * v - x * s},
                          {z * x * v - y * s, z * y * v + x * s, c + z * z * v}};
  orient::orientation_matrix g{};
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) g(i, j) = static_cast<float>(m[i - 1][j - 1]);
  }
  return g;
}

}  // namespace tjmap::testing_support
