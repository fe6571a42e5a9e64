// Pieces shared by the input generators of bench/: a random source whose numbers are the same
// on every compiler and standard library, and fixed-width number formatting.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace tjmap::bench {

class random_source {
 public:
  explicit random_source(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
  // Uniform in [0, n).
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }

 private:
  std::uint64_t state_;
};

inline std::uint64_t mix_seed(std::uint64_t seed, std::uint64_t salt) {
  random_source r(seed ^ (salt * 0xD1B54A32D192ED03ULL));
  r.next();
  return r.next();
}

inline constexpr std::array<long long, 7> powers_of_ten = {1,     10,     100,    1000,
                                                           10000, 100000, 1000000};

// Writes v right-justified in `width` columns with `decimals` decimals (at most 6), rounded to
// nearest; returns the end. A value too wide for the field simply takes more columns.
inline char* put_fixed(char* p, double v, int width, int decimals) {
  const long long scale = powers_of_ten[static_cast<std::size_t>(decimals)];
  long long scaled = std::llround(v * static_cast<double>(scale));
  const bool negative = scaled < 0;
  unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(scaled)
                                          : static_cast<unsigned long long>(scaled);
  char digits[32];
  int n = 0;
  for (int i = 0; i < decimals; ++i) {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  if (decimals > 0) digits[n++] = '.';
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (negative) digits[n++] = '-';
  for (int i = n; i < width; ++i) *p++ = ' ';
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Rounds to the 5 decimals that the files carry, so that what is written is what is used.
inline double round5(double v) {
  return std::round(v * 1e5) / 1e5;
}

}  // namespace tjmap::bench
