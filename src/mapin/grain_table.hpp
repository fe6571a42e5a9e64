// Numbers the distinct orientations of one map in order of first appearance.
// Equality is exact float equality of the three angles: +0 equals -0, a NaN
// equals nothing (so every triple holding a NaN is a new grain), an infinity
// equals one of its own sign. A hash index gives the numbers a linear scan of
// the table would give, at constant cost per point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orient/orient.hpp"

namespace tjmap {

inline constexpr std::int32_t max_grains = 10000;

// The console line of a map that needs more grains than the table holds.
std::string grain_limit_message();

class grain_table {
 public:
  grain_table();

  // Grain 1 becomes `angles`; the numbering restarts.
  void start_grain_table(const orient::euler_triple& angles);

  // The number of the first grain equal to `angles`, adding a grain when none is;
  // 0 when a grain would have to be added to a full table (which stays unchanged).
  std::int32_t find_or_add_grain(const orient::euler_triple& angles);

  std::int32_t n_grains() const { return n_grains_; }
  // The angles of grain g, 1 <= g <= n_grains().
  const orient::euler_triple& angles(std::int32_t g) const {
    return angles_[static_cast<std::size_t>(g)];
  }

 private:
  static constexpr std::size_t index_size = 1 << 15;  // power of two, > 3 x max_grains

  std::size_t slot_of(const orient::euler_triple& angles) const;
  void index_grain(std::int32_t g);

  std::vector<orient::euler_triple> angles_;  // [1..max_grains]
  std::vector<std::int32_t> index_;           // grain numbers by hash, 0 = free
  std::int32_t n_grains_ = 0;
  std::int32_t last_found_ = 0;  // grain of the previous lookup, 0 when none
};

}  // namespace tjmap
