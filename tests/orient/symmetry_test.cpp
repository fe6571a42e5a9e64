// The operator tables of the five crystal classes.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "orient/orient.hpp"

namespace {

using orient::orientation_matrix;
using orient::symop_table;

// Checks the operator tables that get_symop fills for classes 1 to 5 and the copies that symop
// takes from them. Most tests walk the shared classes list, which holds the expected count and the
// allowed closure error, and treat a table as a group: identity first, no duplicates, products
// staying inside, determinant +1. The largest entry-by-entry gap decides whether two operators
// count as the same.
float max_difference(const orientation_matrix& a, const orientation_matrix& b) {
  float d = 0.0f;
  for (int k = 0; k < 9; ++k) d = std::fmax(d, std::fabs(a.a[k] - b.a[k]));
  return d;
}

struct crystal_class {
  int32_t id;
  int32_t n;
  float product_tolerance;  // how far a product of two operators may sit from a table entry
};

// Class 4 stores sqrt(3)/2 as 0.866, and 0.866² + 0.25 = 0.999956 misses 1 by 4.4e-5, hence its
// 5e-5. A tolerance of 0 means that products must match a table entry exactly.
const crystal_class classes[] = {
    {1, 8, 0.0f}, {2, 12, 3e-8f}, {3, 24, 0.0f}, {4, 6, 5e-5f}, {5, 4, 0.0f},
};

TEST(get_symop, reports_the_operator_count_of_each_class) {
  for (const crystal_class& c : classes) {
    symop_table table{};
    int32_t n = -1;
    orient::get_symop(c.id, table, n);
    EXPECT_EQ(n, c.n) << "class " << c.id;
  }
}

TEST(get_symop, identity_is_first_operator) {
  for (const crystal_class& c : classes) {
    symop_table table{};
    int32_t n = 0;
    orient::get_symop(c.id, table, n);
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(table.op[0].a[k], identity[k]) << "class " << c.id;
  }
}

TEST(get_symop, slots_beyond_the_count_are_zero_even_over_old_contents) {
  for (const crystal_class& c : classes) {
    symop_table table{};
    int32_t n = 0;
    // A fresh table is already zero, so without this fill the test would pass even if get_symop
    // left old slots in place.
    orient::get_symop(3, table, n);  // fill all 24 slots first
    orient::get_symop(c.id, table, n);
    for (int32_t k = c.n; k < 24; ++k) {
      for (int e = 0; e < 9; ++e) {
        EXPECT_EQ(table.op[k].a[e], 0.0f) << "class " << c.id << " slot " << k + 1;
      }
    }
  }
}

TEST(get_symop, no_two_operators_are_equal) {
  for (const crystal_class& c : classes) {
    symop_table table{};
    int32_t n = 0;
    orient::get_symop(c.id, table, n);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = i + 1; j < n; ++j) {
        EXPECT_GT(max_difference(table.op[i], table.op[j]), 0.1f)
            << "class " << c.id << " operators " << i + 1 << " and " << j + 1;
      }
    }
  }
}

TEST(get_symop, product_of_any_two_operators_is_in_the_table) {
  for (const crystal_class& c : classes) {
    symop_table table{};
    int32_t n = 0;
    orient::get_symop(c.id, table, n);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t j = 0; j < n; ++j) {
        orientation_matrix p{};
        orient::mtom(table.op[i], table.op[j], p);
        // The search for the nearest entry starts at infinity and stops at n, since the slots past
        // n hold zeros and are no operators.
        float closest = INFINITY;
        for (int32_t k = 0; k < n; ++k)
          closest = std::fmin(closest, max_difference(p, table.op[k]));
        EXPECT_LE(closest, c.product_tolerance)
            << "class " << c.id << " product of " << i + 1 << " and " << j + 1;
      }
    }
  }
}

TEST(get_symop, operators_are_proper_rotations) {
  // Determinant +1; class 4 only to the precision of its 0.866 entries.
  for (const crystal_class& c : classes) {
    symop_table table{};
    int32_t n = 0;
    orient::get_symop(c.id, table, n);
    for (int32_t k = 0; k < n; ++k) {
      const orientation_matrix& m = table.op[k];
      // Widening before multiplying keeps float rounding out of the determinant, so what is left
      // is the error of the stored entries.
      const auto d = [&](int row, int col) { return static_cast<double>(m(row, col)); };
      const double det = d(1, 1) * (d(2, 2) * d(3, 3) - d(2, 3) * d(3, 2)) -
                         d(1, 2) * (d(2, 1) * d(3, 3) - d(2, 3) * d(3, 1)) +
                         d(1, 3) * (d(2, 1) * d(3, 2) - d(2, 2) * d(3, 1));
      EXPECT_NEAR(det, 1.0, c.id == 4 ? 5e-5 : 1e-7) << "class " << c.id << " operator " << k + 1;
    }
  }
}

TEST(get_symop, trigonal_class_keeps_its_rounded_root_three_half) {
  symop_table table{};
  int32_t n = 0;
  orient::get_symop(4, table, n);
  // The checks are exact, because moving to the finer value that class 2 uses would change results
  // computed with class 4.
  EXPECT_EQ(table.op[1](1, 2), 0.866f);
  EXPECT_EQ(table.op[1](2, 1), -0.866f);
  orient::get_symop(2, table, n);
  EXPECT_EQ(table.op[1](1, 2), 0.8660254f);
}

// For an unknown class get_symop does not write the count, so a caller that reuses the variable
// goes on with its old value, here 17, over a table of zeros.
TEST(get_symop, unknown_class_clears_the_table_and_leaves_the_count) {
  for (const int32_t bad : {0, 6, -1}) {
    symop_table table{};
    int32_t n = 0;
    orient::get_symop(3, table, n);
    n = 17;
    orient::get_symop(bad, table, n);
    EXPECT_EQ(n, 17) << "class " << bad;
    for (int k = 0; k < 24; ++k) {
      for (int e = 0; e < 9; ++e) EXPECT_EQ(table.op[k].a[e], 0.0f) << "class " << bad;
    }
  }
}

// Operators are numbered from 1, so k = 24 reads op[23]. The stored values run down the columns:
// in the class 2 row the second value, -0.8660254, is element (2, 1) and the fourth is element (1,
// 2).
TEST(symop, copies_an_operator_in_storage_order) {
  struct row {
    int32_t id;
    int32_t k;
    float stored[9];
  };
  const row rows[] = {
      {1, 2, {-1, 0, 0, 0, 1, 0, 0, 0, -1}},  // 2-fold about y
      {3, 2, {0, 1, 0, 0, 0, 1, 1, 0, 0}},    // rows (0 0 1), (1 0 0), (0 1 0)
      {2, 4, {0.5f, -0.8660254f, 0, 0.8660254f, 0.5f, 0, 0, 0, 1}},
      {3, 24, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
  };
  for (const row& r : rows) {
    symop_table table{};
    int32_t n = 0;
    orient::get_symop(r.id, table, n);
    orientation_matrix s{};
    orient::symop(table, r.k, s);
    for (int e = 0; e < 9; ++e) {
      EXPECT_EQ(s.a[e], r.stored[e]) << "class " << r.id << " operator " << r.k << " value " << e;
    }
  }
}

}  // namespace
