// The proper rotations of the five crystal classes, as fixed data.
#include <cstddef>

#include "orient/orient.hpp"

namespace orient {
namespace {

// One operator written as it reads: rows[i - 1][j - 1] is element (i, j).
struct printed_operator {
  float rows[3][3];
};

constexpr float h = 0.8660254f;  // sqrt(3)/2, hexagonal
constexpr float t = 0.866f;      // trigonal; kept at 0.866, stored results depend on it

constexpr printed_operator tetragonal[] = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},   {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
    {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
    {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},  {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
    {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}},  {{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}},
};

constexpr printed_operator hexagonal[] = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},           {{{-0.5f, h, 0}, {-h, -0.5f, 0}, {0, 0, 1}}},
    {{{-0.5f, -h, 0}, {h, -0.5f, 0}, {0, 0, 1}}},  {{{0.5f, h, 0}, {-h, 0.5f, 0}, {0, 0, 1}}},
    {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},         {{{0.5f, -h, 0}, {h, 0.5f, 0}, {0, 0, 1}}},
    {{{-0.5f, -h, 0}, {-h, 0.5f, 0}, {0, 0, -1}}}, {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
    {{{-0.5f, h, 0}, {h, 0.5f, 0}, {0, 0, -1}}},   {{{0.5f, h, 0}, {h, -0.5f, 0}, {0, 0, -1}}},
    {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},         {{{0.5f, -h, 0}, {-h, -0.5f, 0}, {0, 0, -1}}},
};

constexpr printed_operator cubic[] = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},    {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
    {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},    {{{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}},
    {{{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}},  {{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}},
    {{{0, 0, -1}, {1, 0, 0}, {0, -1, 0}}},  {{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}},
    {{{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}}},  {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
    {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},  {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
    {{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}}, {{{0, 0, 1}, {0, -1, 0}, {1, 0, 0}}},
    {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},   {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
    {{{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}}, {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
    {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},   {{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
    {{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}}, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
    {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}},   {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
};

constexpr printed_operator trigonal[] = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},          {{{-0.5f, t, 0}, {-t, -0.5f, 0}, {0, 0, 1}}},
    {{{-0.5f, -t, 0}, {t, -0.5f, 0}, {0, 0, 1}}}, {{{0.5f, t, 0}, {t, -0.5f, 0}, {0, 0, -1}}},
    {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},        {{{0.5f, -t, 0}, {-t, -0.5f, 0}, {0, 0, -1}}},
};

constexpr printed_operator orthorhombic[] = {
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
    {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}},
    {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}},
};

template <std::size_t N>
void fill(const printed_operator (&ops)[N], symop_table& table, int32_t& n_symops) {
  for (std::size_t k = 0; k < N; ++k) {
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) table.op[k](i, j) = ops[k].rows[i - 1][j - 1];
    }
  }
  n_symops = static_cast<int32_t>(N);
}

}  // namespace

void get_symop(const int32_t& symmetry_class, symop_table& table, int32_t& n_symops) {
  table = symop_table{};
  switch (symmetry_class) {
    case 1:
      fill(tetragonal, table, n_symops);
      break;
    case 2:
      fill(hexagonal, table, n_symops);
      break;
    case 3:
      fill(cubic, table, n_symops);
      break;
    case 4:
      fill(trigonal, table, n_symops);
      break;
    case 5:
      fill(orthorhombic, table, n_symops);
      break;
    default:
      break;  // not a class: the table stays zero, n_symops is not written
  }
}

void symop(const symop_table& table, const int32_t& k, orientation_matrix& s) {
  s = table.op[k - 1];
}

}  // namespace orient
