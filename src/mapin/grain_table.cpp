#include "mapin/grain_table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tjmap {

std::string grain_limit_message() {
  return "there are too many grains (limit is " + std::to_string(max_grains) +
         "): redimension grain matrix, edit this check,  and recompile";
}

namespace {

bool has_nan(const orient::euler_triple& e) {
  return std::isnan(e.phi1) || std::isnan(e.PHI) || std::isnan(e.phi2);
}

bool same(const orient::euler_triple& a, const orient::euler_triple& b) {
  return a.phi1 == b.phi1 && a.PHI == b.PHI && a.phi2 == b.phi2;
}

// Bits of the value with -0 folded onto +0, so that equal floats hash alike.
std::uint32_t key_bits(float value) {
  return std::bit_cast<std::uint32_t>(value + 0.0f);
}

}  // namespace

grain_table::grain_table()
    : blocks_(std::make_unique<std::unique_ptr<orient::euler_triple[]>[]>(
          static_cast<std::size_t>(max_grains) / block_size + 1)),
      index_(first_index_slots, 0),
      mask_(first_index_slots - 1) {}

std::size_t grain_table::slot_of(const orient::euler_triple& e) const {
  std::uint32_t h = key_bits(e.phi1) * 0x9E3779B1u;
  h ^= key_bits(e.PHI) * 0x85EBCA77u;
  h ^= key_bits(e.phi2) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 13;
  return h & mask_;
}

// Enters grain g = n_grains_ + 1 (grains 1..n_grains_ are in the index already).
void grain_table::index_grain(std::int32_t g) {
  // Triples holding a NaN never match, so they are never found through the index.
  if (has_nan(entry(g))) return;
  // Linear probing stays short while at most half of the slots are taken.
  if (2 * static_cast<std::size_t>(indexed_ + 1) > index_.size()) grow_index();
  std::size_t slot = slot_of(entry(g));
  while (index_[slot] != 0) slot = (slot + 1) & mask_;
  index_[slot] = g;
  ++indexed_;
}

void grain_table::grow_index() {
  index_.assign(index_.size() * 2, 0);
  mask_ = index_.size() - 1;
  for (std::int32_t g = 1; g <= n_grains_; ++g) {
    if (has_nan(entry(g))) continue;
    std::size_t slot = slot_of(entry(g));
    while (index_[slot] != 0) slot = (slot + 1) & mask_;
    index_[slot] = g;
  }
}

void grain_table::start_grain_table(const orient::euler_triple& angles) {
  // A small index again: clearing it costs a map no more than its own grains.
  index_.assign(first_index_slots, 0);
  mask_ = first_index_slots - 1;
  indexed_ = 0;
  if (blocks_made_ == 0) {
    blocks_[0] = std::make_unique<orient::euler_triple[]>(block_size);
    blocks_made_ = 1;
  }
  n_grains_ = 0;
  entry(1) = angles;
  index_grain(1);
  n_grains_ = 1;
  last_found_ = has_nan(angles) ? 0 : 1;
  last_angles_ = angles;
}

std::int32_t grain_table::find_or_add_grain(const orient::euler_triple& angles) {
  // Neighbouring points mostly share a grain. Entries without NaN are unique, so
  // a match here is the first match of a scan in table order.
  if (last_found_ != 0 && same(last_angles_, angles)) return last_found_;
  const bool nan = has_nan(angles);
  if (!nan) {
    for (std::size_t slot = slot_of(angles); index_[slot] != 0; slot = (slot + 1) & mask_) {
      const std::int32_t g = index_[slot];
      if (same(entry(g), angles)) {
        last_found_ = g;
        last_angles_ = angles;
        return g;
      }
    }
  }
  return add_grain(angles, nan);
}

std::int32_t grain_table::add_grain(const orient::euler_triple& angles, bool nan) {
  if (n_grains_ == max_grains) return 0;
  const std::int32_t g = n_grains_ + 1;
  const auto block = static_cast<std::int32_t>(static_cast<std::uint32_t>(g) >> block_bits);
  if (block >= blocks_made_) {
    blocks_[static_cast<std::size_t>(block)] = std::make_unique<orient::euler_triple[]>(block_size);
    blocks_made_ = block + 1;
  }
  entry(g) = angles;
  index_grain(g);
  n_grains_ = g;
  last_found_ = nan ? 0 : g;
  last_angles_ = angles;
  return g;
}

}  // namespace tjmap
