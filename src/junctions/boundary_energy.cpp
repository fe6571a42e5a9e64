/*
 * Fits one relative energy per boundary class to the dihedral angles of many triple junctions.
 * fit_relative_energies drops unusable junctions and rare classes, numbers the classes that stay
 * as columns, and takes the sine opposite each boundary. least_squares turns the picked junctions
 * into normal equations bordered by the scale constraint, and solve eliminates them. The same
 * columns and sines then serve the bootstrap, which refits random resamples for the spread. When
 * the main fit has no solution, the classes come back with their boundary counts and solved left
 * false.
 */
#include "junctions/boundary_energy.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <random>

namespace tjmap::junctions {

namespace {

// Keeps the later indexing by class in range and the angles where the sine is positive. The angle
// test is a negated conjunction so that a NaN is refused too.
bool usable(const energy_junction& j, std::int32_t n_classes) {
  for (std::size_t k = 0; k < 3; ++k) {
    if (j.classes[k] < 0 || j.classes[k] >= n_classes) return false;
    if (!(j.dihedral[k] > 0 && j.dihedral[k] < 180)) return false;
  }
  return true;
}

// Solves the n x n system a x = b by Gaussian elimination with partial
// pivoting; nothing when it is singular.
std::optional<std::vector<double>> solve(std::vector<double> a, std::vector<double> b,
                                         std::size_t n) {
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < n; ++row) {
      // The swap is needed for more than accuracy: the bordered matrix starts with a zero corner
      // and can have zeros on its diagonal. One class whose junctions are all at 120 degrees gives
      // the rows (0, 1) and (1, 0), solvable only after a swap.
      if (std::abs(a[row * n + col]) > std::abs(a[pivot * n + col])) pivot = row;
    }
    if (std::abs(a[pivot * n + col]) < 1e-12) return std::nullopt;
    if (pivot != col) {
      for (std::size_t k = 0; k < n; ++k) std::swap(a[col * n + k], a[pivot * n + k]);
      std::swap(b[col], b[pivot]);
    }
    for (std::size_t row = col + 1; row < n; ++row) {
      const double f = a[row * n + col] / a[col * n + col];
      if (f == 0) continue;
      for (std::size_t k = col; k < n; ++k) a[row * n + k] -= f * a[col * n + k];
      b[row] -= f * b[col];
    }
  }
  std::vector<double> x(n);
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= a[i * n + k] * x[k];
    x[i] = s / a[i * n + i];
  }
  return x;
}

// The least-squares energies of the classes numbered by `column` (-1: not
// solved) from the junctions picked by `picks`: the sine law's three equations
// per junction, gamma_a sin(chi_b) - gamma_b sin(chi_a) = 0, with the mean of
// the energies fixed at 1 by a Lagrange multiplier.
std::optional<std::vector<double>> least_squares(const std::deque<energy_junction>& junctions,
                                                 const std::vector<std::array<double, 3>>& sines,
                                                 const std::vector<std::size_t>& picks,
                                                 const std::vector<std::int32_t>& column,
                                                 std::size_t unknowns) {
  const std::size_t n = unknowns + 1;
  std::vector<double> a(n * n, 0.0);
  std::vector<double> b(n, 0.0);
  for (const std::size_t i : picks) {
    const energy_junction& j = junctions[i];
    const std::array<double, 3>& opposite_sine = sines[i];
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t l = (k + 1) % 3;
      const auto p = static_cast<std::size_t>(column[static_cast<std::size_t>(j.classes[k])]);
      const auto q = static_cast<std::size_t>(column[static_cast<std::size_t>(j.classes[l])]);
      // The row r has r_p = sin(chi_l), r_q = -sin(chi_k): a += r r^T.
      const double rp = opposite_sine[l], rq = -opposite_sine[k];
      // When both boundaries have the same class, p equals q and the four additions land on one
      // entry as (rp + rq) squared, which is right for a row with a single unknown.
      a[p * n + p] += rp * rp;
      a[q * n + q] += rq * rq;
      a[p * n + q] += rp * rq;
      a[q * n + p] += rp * rq;
    }
  }
  for (std::size_t k = 0; k < unknowns; ++k) {
    a[k * n + unknowns] = 1;
    a[unknowns * n + k] = 1;
  }
  // The bordering row reads: sum of the energies = unknowns, so their mean is 1. Without it, all
  // energies zero would satisfy every equation.
  b[unknowns] = static_cast<double>(unknowns);
  auto x = solve(std::move(a), std::move(b), n);
  if (x) x->resize(unknowns);
  return x;
}

}  // namespace

std::vector<energy_class> fit_relative_energies(const std::deque<energy_junction>& junctions,
                                                std::int32_t n_classes,
                                                const energy_fit_options& options) {
  std::vector<energy_class> result(static_cast<std::size_t>(std::max(n_classes, 0)));
  if (result.empty()) return result;
  // Classes below the minimum count leave, with their junctions, until the
  // counts of those that stay hold.
  std::vector<char> kept(junctions.size(), 0);
  for (std::size_t i = 0; i < junctions.size(); ++i) kept[i] = usable(junctions[i], n_classes);
  std::vector<std::int64_t> count(result.size(), 0);
  for (std::size_t i = 0; i < junctions.size(); ++i) {
    if (!kept[i]) continue;
    for (const std::int32_t c : junctions[i].classes) {
      // Counted before the pruning below, so a class left unsolved still reports its boundaries. A
      // junction with one class on all three boundaries adds 3.
      ++result[static_cast<std::size_t>(c)].boundaries;
    }
  }
  // Dropping a junction lowers the counts of its other classes too, hence the repeat. With
  // min_count 20, a class at 19 takes its junctions away; another at 21 with two boundaries in
  // them falls to 19 and goes in the next round. Each round but the last drops a junction, so the
  // loop ends, and count then agrees with kept.
  for (bool changed = true; changed;) {
    changed = false;
    std::fill(count.begin(), count.end(), 0);
    for (std::size_t i = 0; i < junctions.size(); ++i) {
      if (!kept[i]) continue;
      for (const std::int32_t c : junctions[i].classes) ++count[static_cast<std::size_t>(c)];
    }
    for (std::size_t i = 0; i < junctions.size(); ++i) {
      if (!kept[i]) continue;
      for (const std::int32_t c : junctions[i].classes) {
        if (count[static_cast<std::size_t>(c)] < options.min_count) {
          kept[i] = 0;
          changed = true;
          break;
        }
      }
    }
  }
  std::vector<std::int32_t> column(result.size(), -1);
  std::size_t unknowns = 0;
  for (std::size_t c = 0; c < result.size(); ++c) {
    // Each class of a kept junction gets a column here, so least_squares can cast the entries to
    // unsigned without testing for -1.
    if (count[c] > 0) column[c] = static_cast<std::int32_t>(unknowns++);
  }
  std::vector<std::size_t> picks;
  for (std::size_t i = 0; i < junctions.size(); ++i) {
    if (kept[i]) picks.push_back(i);
  }
  if (unknowns == 0) return result;
  // The sine of the dihedral angle opposite each boundary, once per junction.
  constexpr double to_radians = std::numbers::pi / 180;
  std::vector<std::array<double, 3>> sines(junctions.size());
  for (const std::size_t i : picks) {
    for (std::size_t k = 0; k < 3; ++k) {
      // For dihedral {135, 135, 90}, boundary 0 takes dihedral[2] and gets sine 1, the others
      // 0.707. With classes {0, 1, 1} the energies are then in the ratio 1.414 to 1, or 1.172 and
      // 0.828 at mean 1.
      sines[i][k] = std::sin(static_cast<double>(junctions[i].dihedral[(k + 2) % 3]) * to_radians);
    }
  }
  const auto energies = least_squares(junctions, sines, picks, column, unknowns);
  if (!energies) return result;
  for (std::size_t c = 0; c < result.size(); ++c) {
    if (column[c] < 0) continue;
    result[c].solved = true;
    result[c].energy = (*energies)[static_cast<std::size_t>(column[c])];
  }
  // The spread of the energies over resamples of the junctions.
  if (options.bootstrap > 1 && !picks.empty()) {
    std::mt19937_64 random(options.seed);
    std::uniform_int_distribution<std::size_t> any(0, picks.size() - 1);
    std::vector<double> sum(unknowns, 0.0), sum2(unknowns, 0.0);
    int runs = 0;
    std::vector<std::size_t> resample(picks.size());
    for (int r = 0; r < options.bootstrap; ++r) {
      // Drawn with replacement, as many as were picked: a junction drawn twice weighs twice in the
      // sums.
      for (std::size_t& i : resample) i = picks[any(random)];
      const auto e = least_squares(junctions, sines, resample, column, unknowns);
      // A singular resample is left out of runs as well as of the sums, so the mean and variance
      // divide by the fits that succeeded.
      if (!e) continue;
      ++runs;
      for (std::size_t k = 0; k < unknowns; ++k) {
        sum[k] += (*e)[k];
        sum2[k] += (*e)[k] * (*e)[k];
      }
    }
    for (std::size_t c = 0; c < result.size() && runs > 1; ++c) {
      if (column[c] < 0) continue;
      const auto k = static_cast<std::size_t>(column[c]);
      const double mean = sum[k] / runs;
      // Sample variance from the running sums: fits of 0.9 and 1.1 give sum 2, sum2 2.02 and
      // variance 0.02. Rounding can take it just below zero when the fits agree, hence the clamp
      // before the root.
      const double variance = (sum2[k] - runs * mean * mean) / (runs - 1);
      result[c].uncertainty = std::sqrt(std::max(variance, 0.0));
    }
  }
  return result;
}

}  // namespace tjmap::junctions
