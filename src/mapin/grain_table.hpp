// Numbers the distinct orientations of one map in order of first appearance.
// Equality is exact float equality of the three angles: +0 equals -0, a NaN
// equals nothing (so every triple holding a NaN is a new grain), an infinity
// equals one of its own sign. A hash index gives the numbers a linear scan of
// the table would give, at constant cost per point.
//
// The table and its index grow with the grains a map actually holds, up to
// max_grains: the angles live in blocks that never move once made, so a grain's
// angles may be read (by the page writer's thread) while later grains are added.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orient/orient.hpp"

namespace tjmap {

// Most distinct orientations of one map (build option TJMAP_MAX_GRAINS).
inline constexpr std::int32_t max_grains = TJMAP_MAX_GRAINS;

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
    const auto i = static_cast<std::uint32_t>(g);
    return blocks_[i >> block_bits][i & (block_size - 1)];
  }

  // Slots of the index (a power of two); at most half of them hold a grain.
  std::size_t index_slots() const { return index_.size(); }

 private:
  static constexpr unsigned block_bits = 12;
  static constexpr std::uint32_t block_size = std::uint32_t{1} << block_bits;
  static constexpr std::size_t first_index_slots = 1 << 10;

  orient::euler_triple& entry(std::int32_t g) {
    const auto i = static_cast<std::uint32_t>(g);
    return blocks_[i >> block_bits][i & (block_size - 1)];
  }
  // The new grain n_grains() + 1, or 0 when the table is full; out of line, so
  // that lookups of known grains stay short.
  [[gnu::noinline]] std::int32_t add_grain(const orient::euler_triple& angles, bool nan);
  std::size_t slot_of(const orient::euler_triple& angles) const;
  void index_grain(std::int32_t g);
  void grow_index();

  // Grain g's angles at blocks_[g / block_size][g % block_size] (entry 0 unused).
  // The array of block pointers has room for max_grains from the start and never
  // moves; blocks are made as grains reach them.
  std::unique_ptr<std::unique_ptr<orient::euler_triple[]>[]> blocks_;
  std::int32_t blocks_made_ = 0;
  std::vector<std::int32_t> index_;  // grain numbers by hash, 0 = free
  std::size_t mask_ = 0;             // index_.size() - 1
  std::int32_t indexed_ = 0;         // grains in the index (those without a NaN)
  std::int32_t n_grains_ = 0;
  std::int32_t last_found_ = 0;         // grain of the previous lookup, 0 when none
  orient::euler_triple last_angles_{};  // its angles
};

}  // namespace tjmap
