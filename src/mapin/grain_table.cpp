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

grain_table::grain_table() : angles_(max_grains + 1), index_(index_size, 0) {}

std::size_t grain_table::slot_of(const orient::euler_triple& e) const {
  std::uint32_t h = key_bits(e.phi1) * 0x9E3779B1u;
  h ^= key_bits(e.PHI) * 0x85EBCA77u;
  h ^= key_bits(e.phi2) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 13;
  return h & (index_size - 1);
}

void grain_table::index_grain(std::int32_t g) {
  // Triples holding a NaN never match, so they are never found through the index.
  if (has_nan(angles_[static_cast<std::size_t>(g)])) return;
  std::size_t slot = slot_of(angles_[static_cast<std::size_t>(g)]);
  while (index_[slot] != 0) slot = (slot + 1) & (index_size - 1);
  index_[slot] = g;
}

void grain_table::start_grain_table(const orient::euler_triple& angles) {
  std::fill(index_.begin(), index_.end(), 0);
  angles_[1] = angles;
  n_grains_ = 1;
  index_grain(1);
  last_found_ = has_nan(angles) ? 0 : 1;
}

std::int32_t grain_table::find_or_add_grain(const orient::euler_triple& angles) {
  // Neighbouring points mostly share a grain. Entries without NaN are unique, so
  // a match here is the first match of a scan in table order.
  if (last_found_ != 0 && same(angles_[static_cast<std::size_t>(last_found_)], angles)) {
    return last_found_;
  }
  const bool nan = has_nan(angles);
  if (!nan) {
    for (std::size_t slot = slot_of(angles); index_[slot] != 0;
         slot = (slot + 1) & (index_size - 1)) {
      const std::int32_t g = index_[slot];
      if (same(angles_[static_cast<std::size_t>(g)], angles)) {
        last_found_ = g;
        return g;
      }
    }
  }
  if (n_grains_ == max_grains) return 0;
  ++n_grains_;
  angles_[static_cast<std::size_t>(n_grains_)] = angles;
  index_grain(n_grains_);
  last_found_ = nan ? 0 : n_grains_;
  return n_grains_;
}

}  // namespace tjmap
