#include "textin/fixed_lines.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "textin/free_format.hpp"
#include "textin/plain_decimal.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tjmap {

namespace {

using detail::digits_value;
using detail::leading_digits;
using detail::max_exact_integer;
using detail::plain_decimal_value;
using detail::pow10_u64;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

void set_bit(std::uint64_t* mask, int i) {
  mask[i / 64] |= std::uint64_t{1} << (i % 64);
}
void set_bits(std::uint64_t* mask, int from, int to) {
  for (int i = from; i < to; ++i) set_bit(mask, i);
}

// The bytes [from, to) of the line (at most eight), the first lowest; zeros above them.
std::uint64_t load_bytes(const char* p, int from, int to) {
  std::uint64_t bytes = 0;
  std::memcpy(&bytes, p + from, static_cast<std::size_t>(to - from));
  return bytes;
}

// --- The byte classes, eight bytes at a time in a 64-bit word -------------------

constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t high = 0x8080808080808080u;

// 0x80 in each byte of v that is zero, and nothing else: no sum carries out of its byte.
std::uint64_t zero_bytes(std::uint64_t v) {
  return ~(((v & ~high) + ~high) | v) & high;
}
// 0x80 in each byte of v that is an ASCII digit.
std::uint64_t digit_bytes(std::uint64_t v) {
  const std::uint64_t low = v & ~high;  // the low seven bits: adding below 0x51 carries nothing out
  const std::uint64_t from_zero = low + (0x80 - '0') * ones;
  const std::uint64_t past_nine = low + (0x80 - '9' - 1) * ones;
  return from_zero & ~past_nine & ~v & high;
}
// The top bits of the eight bytes as eight bits, the first byte lowest.
std::uint64_t top_bits(std::uint64_t flags) {
  return ((flags >> 7) * 0x0102040810204080u) >> 56;
}

void classify_scalar(const char* p, int bytes, fixed_line_reals::byte_classes& out) {
  out = {};
  for (int at = 0; at < bytes; at += 8) {
    const std::uint64_t v = load_bytes(p, at, std::min(at + 8, bytes));
    const int word = at / 64;
    const int shift = at % 64;
    out.digit[word] |= top_bits(digit_bytes(v)) << shift;
    out.blank[word] |= top_bits(zero_bytes(v ^ (ones * ' ')) | zero_bytes(v ^ (ones * '\t')))
                       << shift;
    out.minus[word] |= top_bits(zero_bytes(v ^ (ones * '-'))) << shift;
    out.point[word] |= top_bits(zero_bytes(v ^ (ones * '.'))) << shift;
  }
  // Zero bytes loaded past the end are no class; blanks and the rest are all tested
  // against nonzero bytes, so nothing is set beyond `bytes`.
}

#if defined(__x86_64__)

// --- 32 bytes at a time ----------------------------------------------------------

__attribute__((target("avx2"))) void classify_avx2(const char* p, int bytes,
                                                   fixed_line_reals::byte_classes& out) {
  out = {};
  const __m256i below_zero = _mm256_set1_epi8('0' - 1);
  const __m256i above_nine = _mm256_set1_epi8('9' + 1);
  const __m256i blank = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i minus = _mm256_set1_epi8('-');
  const __m256i point = _mm256_set1_epi8('.');
  for (int at = 0; at < bytes; at += 32) {
    __m256i x;
    int past = 0;  // bytes of the load before `at`, shifted out
    if (at + 32 <= bytes) {
      x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    } else if (bytes >= 32) {
      // The last 32 bytes of the line's layout: no byte beyond it is read.
      x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + bytes - 32));
      past = at + 32 - bytes;
    } else {
      alignas(32) char copy[32] = {};
      std::memcpy(copy, p + at, static_cast<std::size_t>(bytes - at));
      x = _mm256_load_si256(reinterpret_cast<const __m256i*>(copy));
    }
    const __m256i digits =
        _mm256_and_si256(_mm256_cmpgt_epi8(x, below_zero), _mm256_cmpgt_epi8(above_nine, x));
    const __m256i blanks = _mm256_or_si256(_mm256_cmpeq_epi8(x, blank), _mm256_cmpeq_epi8(x, tab));
    const std::uint64_t digit = static_cast<std::uint32_t>(_mm256_movemask_epi8(digits)) >> past;
    const std::uint64_t blank_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(blanks)) >> past;
    const std::uint64_t minuses =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, minus))) >> past;
    const std::uint64_t points =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, point))) >> past;
    const int word = at / 64;
    const int shift = at % 64;
    out.digit[word] |= digit << shift;
    out.blank[word] |= blank_bits << shift;
    out.minus[word] |= minuses << shift;
    out.point[word] |= points << shift;
  }
}

// --- 64 bytes at a time ----------------------------------------------------------

__attribute__((target("avx512f,avx512bw"))) void classify_avx512(
    const char* p, int bytes, fixed_line_reals::byte_classes& out) {
  for (int word = 0; word < 2; ++word) {
    const int n = std::clamp(bytes - 64 * word, 0, 64);
    if (n == 0) {
      out.digit[word] = out.blank[word] = out.minus[word] = out.point[word] = 0;
      continue;
    }
    // A masked load reads (and may fault on) none of the bytes it leaves out.
    const __mmask64 in = n == 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    const __m512i x = _mm512_maskz_loadu_epi8(in, p + 64 * word);
    out.digit[word] = _mm512_mask_cmplt_epu8_mask(in, _mm512_sub_epi8(x, _mm512_set1_epi8('0')),
                                                  _mm512_set1_epi8(10));
    out.blank[word] = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(' ')) |
                      _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('\t'));
    out.minus[word] = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('-'));
    out.point[word] = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8('.'));
  }
}

#endif

}  // namespace

bool simd_level_supported(simd_level level) {
  switch (level) {
    case simd_level::scalar:
      return true;
#if defined(__x86_64__)
    case simd_level::avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") != 0;
    case simd_level::avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
#else
    case simd_level::avx2:
    case simd_level::avx512:
      return false;
#endif
  }
  return false;
}

simd_level best_simd_level() {
  static const simd_level best = [] {
    for (const simd_level level : {simd_level::avx512, simd_level::avx2}) {
      if (simd_level_supported(level)) return level;
    }
    return simd_level::scalar;
  }();
  return best;
}

const char* simd_level_name(simd_level level) {
  switch (level) {
    case simd_level::scalar:
      return "scalar";
    case simd_level::avx2:
      return "avx2";
    case simd_level::avx512:
      return "avx512";
  }
  return "?";
}

namespace detail {

fixed_line_reals::classify_function byte_classifier(simd_level level) {
#if defined(__x86_64__)
  if (level == simd_level::avx512 && simd_level_supported(level)) return classify_avx512;
  if (level == simd_level::avx2 && simd_level_supported(level)) return classify_avx2;
#endif
  static_cast<void>(level);
  return classify_scalar;
}

}  // namespace detail

fixed_line_reals::fixed_line_reals(int n, simd_level level)
    : n_(n), classify_(detail::byte_classifier(level)) {}

line_values fixed_line_reals::read(const char* p, const char* end, float* values) {
  if (read_fixed_layout(p, end, values)) return line_values::read;
  const line_values found = read_line_reals(p, end, values, n_);
  if (found == line_values::read) read_elsewhere(p, end, values);
  return found;
}

bool fixed_line_reals::read_fixed_layout(const char* p, const char* end, float* values) {
  if (layout_.fields == 0 || !read_fixed(p, end, values)) return false;
  ++fixed_reads_;
  learn_after_ = 0;
  return true;
}

void fixed_line_reals::read_elsewhere(const char* p, const char* end, const float* values) {
  // Learnt again after a miss, then after ever longer runs of misses: a file in
  // no fixed layout costs few attempts.
  if (misses_ >= learn_after_) {
    learn(p, end, values);
    learn_after_ = std::min(2 * learn_after_ + 1, 1024);
    misses_ = 0;
  } else {
    ++misses_;
  }
}

bool fixed_line_reals::read_fixed(const char* p, const char* end, float* values) const {
  const layout& l = layout_;
  const auto length = end - p;
  if (length < l.bytes) return false;
  // After the last value: the line's end, or a byte that ends a value.
  if (length > l.bytes && !is_blank(p[l.bytes]) && p[l.bytes] != ',') return false;
  byte_classes c;
  classify_(p, l.bytes, c);
  std::uint64_t carry = 0;  // the top bit of the word below, shifted up
  for (int w = 0; w < 2; ++w) {
    const std::uint64_t bad = (l.points[w] & ~c.point[w]) | (l.fractions[w] & ~c.digit[w]) |
                              (l.whole[w] & ~(c.blank[w] | c.minus[w] | c.digit[w])) |
                              (l.separate[w] & ~c.blank[w]) | (l.last_digit[w] & ~c.digit[w]) |
                              (l.far[w] & ~c.blank[w]);
    // Before each point: blanks, then at most one minus, then digits. So within a
    // part, a byte after one that is not blank is not blank and is no minus.
    const std::uint64_t filled = l.whole[w] & ~c.blank[w];
    const std::uint64_t after_filled = ((filled << 1) | carry) & l.whole[w] & ~l.starts[w];
    carry = filled >> 63;
    if ((bad | (after_filled & ~filled) | (after_filled & c.minus[w])) != 0) return false;
  }
  for (int i = 0; i < l.fields; ++i) {
    const field& f = l.at[static_cast<std::size_t>(i)];
    // The digits just before the point (none, or up to eight: the bytes before
    // a part's last eight are blanks).
    const int from = std::max<int>(f.lo, f.point - 8);
    const std::uint64_t before = load_bytes(p, from, f.point) << (8 * (8 - (f.point - from)));
    const int whole_count = leading_digits(__builtin_bswap64(before));
    std::uint64_t digits =
        whole_count == 0 ? 0 : digits_value(before >> (8 * (8 - whole_count)), whole_count);
    const int sign_at = f.point - whole_count - 1;
    const bool negative = sign_at >= f.lo && p[sign_at] == '-';
    if (f.fraction > 0) {
      const int first = f.point + 1;
      const std::uint64_t after =
          load_bytes(p, first, static_cast<int>(std::min<std::ptrdiff_t>(first + 8, length)));
      digits = digits * pow10_u64[f.fraction] + digits_value(after, f.fraction);
    }
    if (digits > max_exact_integer ||
        !plain_decimal_value(negative, digits, f.fraction, values[i])) {
      return false;
    }
  }
  return true;
}

void fixed_line_reals::learn(const char* p, const char* end, const float* values) {
  layout_.fields = 0;
  if constexpr (std::endian::native != std::endian::little) return;
  if (n_ < 1 || n_ > max_fields) return;
  layout l;
  const int length = static_cast<int>(std::min<std::ptrdiff_t>(end - p, max_layout_bytes + 1));
  int at = 0;
  for (int i = 0; i < n_; ++i) {
    const int lo = at;
    while (at < length && is_blank(p[at])) ++at;
    if (i > 0 && at == lo) return;  // no blank before the value
    if (at < length && p[at] == '-') ++at;
    const int digits_from = at;
    while (at < length && is_digit(p[at])) ++at;
    field f{static_cast<std::int16_t>(lo), static_cast<std::int16_t>(at), 0};
    if (at < length && p[at] == '.') {
      ++at;
      const int fraction_from = at;
      while (at < length && is_digit(p[at])) ++at;
      const int fraction = at - fraction_from;
      if (fraction == 0 || fraction > 8) return;
      f.fraction = static_cast<std::int8_t>(fraction);
    } else if (at == digits_from) {
      return;  // no digit
    }
    if (at > max_layout_bytes) return;
    if (at < length && !is_blank(p[at]) && !(i == n_ - 1 && p[at] == ',')) return;
    l.at[static_cast<std::size_t>(i)] = f;
    set_bits(l.whole, lo, f.point);
    if (f.point > lo) set_bit(l.starts, lo);
    if (i > 0) set_bit(l.separate, lo);
    if (f.fraction > 0) {
      set_bit(l.points, f.point);
      set_bits(l.fractions, f.point + 1, f.point + 1 + f.fraction);
    } else {
      set_bit(l.last_digit, f.point - 1);
    }
    if (f.point - 8 > lo) set_bits(l.far, lo, f.point - 8);
  }
  l.fields = n_;
  l.bytes = at;
  // The layout must read its own line as read_line_reals did.
  layout_ = l;
  float check[max_fields];
  if (!read_fixed(p, end, check) ||
      std::memcmp(check, values, sizeof(float) * static_cast<std::size_t>(n_)) != 0) {
    layout_.fields = 0;
  }
}

}  // namespace tjmap
