// The fixed-column reader against read_line_reals on arbitrary lines. Byte 0
// chooses how many values a line gives (1 to 16), the rest is a file of lines.
// Each line is read by one reader per level of byte checks this CPU runs, all of
// which learn their layouts as they go; each must give what read_line_reals
// gives, outcome and values bit for bit.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "harness.hpp"
#include "textin/fixed_lines.hpp"
#include "textin/free_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tjmap;
  if (size == 0) return 0;
  const int n = 1 + data[0] % fixed_line_reals::max_fields;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<fixed_line_reals> readers;
  for (const simd_level level : {simd_level::scalar, simd_level::avx2, simd_level::avx512}) {
    if (simd_level_supported(level)) readers.emplace_back(n, level);
  }
  std::size_t at = 0;
  while (at <= file.size()) {
    std::size_t end = file.find('\n', at);
    if (end == std::string_view::npos) end = file.size();
    // Each line alone in a buffer of its own size, so that a read beyond it shows.
    const std::vector<char> line(file.begin() + static_cast<std::ptrdiff_t>(at),
                                 file.begin() + static_cast<std::ptrdiff_t>(end));
    float want[fixed_line_reals::max_fields] = {};
    const line_values expected = read_line_reals(line.data(), line.data() + line.size(), want, n);
    for (fixed_line_reals& fixed : readers) {
      float got[fixed_line_reals::max_fields] = {};
      const line_values found = fixed.read(line.data(), line.data() + line.size(), got);
      fuzz::check(found == expected, "the fixed-column reader takes a line otherwise");
      if (expected == line_values::read) {
        fuzz::check(std::memcmp(got, want, sizeof(float) * static_cast<std::size_t>(n)) == 0,
                    "the fixed-column reader gives other values");
      }
    }
    at = end + 1;
  }
  return 0;
}
