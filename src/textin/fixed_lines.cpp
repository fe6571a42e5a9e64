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
  if (to - from == 8) {
    std::memcpy(&bytes, p + from, 8);  // one load, not a call
  } else {
    std::memcpy(&bytes, p + from, static_cast<std::size_t>(to - from));
  }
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

// --- The digits of eight values at once ------------------------------------------

// GCC 12 takes the undefined vectors its own intrinsics start from for
// uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) bool read_digits_avx512(
    const char* p, const fixed_line_reals::byte_classes& c,
    const fixed_line_reals::vector_layout& v, float* values) {
  const __m512i zero_char = _mm512_set1_epi8('0');
  // The digit values where the line has digits, zeros elsewhere.
  const __m512i d0 =
      _mm512_maskz_sub_epi8(c.digit[0], _mm512_maskz_loadu_epi8(v.load[0], p), zero_char);
  const __m512i d1 =
      _mm512_maskz_sub_epi8(c.digit[1], _mm512_maskz_loadu_epi8(v.load[1], p + 64), zero_char);
  // 16 digits per value, the first the most significant; four values in each.
  const __m512i numbers[2] = {
      _mm512_permutex2var_epi8(d0, _mm512_loadu_si512(v.gather.data()), d1),
      _mm512_permutex2var_epi8(d0, _mm512_loadu_si512(v.gather.data() + 64), d1)};
  __m512i eights[2];
  for (int h = 0; h < 2; ++h) {
    // Pairs, fours, eights of digits; then the sixteen.
    const __m512i pairs = _mm512_maddubs_epi16(numbers[h], _mm512_set1_epi16(0x010A));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    const __m512i eight = _mm512_add_epi64(_mm512_mul_epu32(fours, _mm512_set1_epi64(10000)),
                                           _mm512_srli_epi64(fours, 32));
    eights[h] = _mm512_add_epi64(_mm512_mul_epu32(eight, _mm512_set1_epi64(100000000)),
                                 _mm512_bsrli_epi128(eight, 8));
  }
  const __m512i all =
      _mm512_permutex2var_epi64(eights[0], _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), eights[1]);
  const __mmask8 used = static_cast<__mmask8>((1u << v.fields) - 1);
  constexpr std::int64_t two_52 = std::int64_t{1} << 52;
  if (_mm512_mask_cmpge_epu64_mask(used, all, _mm512_set1_epi64(two_52)) != 0) return false;
  // Below 2^52, a number's bits under those of 2^52 are its double's less 2^52.
  const __m512d exact = _mm512_sub_pd(
      _mm512_castsi512_pd(_mm512_or_si512(all, _mm512_set1_epi64(0x4330000000000000))),
      _mm512_set1_pd(static_cast<double>(two_52)));
  const __m512d approximate = _mm512_mul_pd(exact, _mm512_loadu_pd(v.scale.data()));
  const __m512i low_bits =
      _mm512_and_si512(_mm512_castpd_si512(approximate), _mm512_set1_epi64(0x1FFFFFFF));
  if (_mm512_mask_cmple_epu64_mask(used,
                                   _mm512_sub_epi64(low_bits, _mm512_set1_epi64(0x10000000 - 4)),
                                   _mm512_set1_epi64(8)) != 0) {
    return false;
  }
  // The values with a minus in their part before the point, negated: a float
  // rounded from a negated double is the negated float.
  const __mmask8 negative = static_cast<__mmask8>(
      _mm512_test_epi64_mask(_mm512_loadu_si512(v.part_low.data()),
                             _mm512_set1_epi64(static_cast<long long>(c.minus[0]))) |
      _mm512_test_epi64_mask(_mm512_loadu_si512(v.part_high.data()),
                             _mm512_set1_epi64(static_cast<long long>(c.minus[1]))));
  const __m512i bits = _mm512_castpd_si512(approximate);
  const __m256 rounded = _mm512_cvtpd_ps(_mm512_castsi512_pd(_mm512_mask_xor_epi64(
      bits, negative, bits, _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ull)))));
  alignas(32) float out[8];
  _mm256_store_ps(out, rounded);
  std::memcpy(values, out, sizeof(float) * static_cast<std::size_t>(v.fields));
  return true;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// --- The digits of four values at once, 32 bytes at a time --------------------------

// Value i's 16 digits from the 16 bytes of the line at its offset: zeros where
// the line holds no digit, then shuffled into place.
__attribute__((target("avx2"))) __m128i value_digits(const char* p,
                                                     const fixed_line_reals::vector_layout& v,
                                                     int i) {
  const __m128i x =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + v.offset[static_cast<std::size_t>(i)]));
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)),
                                      _mm_cmpgt_epi8(_mm_set1_epi8('9' + 1), x));
  const __m128i values = _mm_and_si128(_mm_sub_epi8(x, _mm_set1_epi8('0')), digit);
  return _mm_shuffle_epi8(
      values, _mm_loadu_si128(reinterpret_cast<const __m128i*>(v.shuffle.data() + 16 * i)));
}

// The numbers of values i and i + 1, each in the low half of its 128-bit lane.
__attribute__((target("avx2"))) __m256i two_numbers(const char* p,
                                                    const fixed_line_reals::vector_layout& v,
                                                    int i) {
  const __m256i digits = _mm256_set_m128i(value_digits(p, v, i + 1), value_digits(p, v, i));
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  const __m256i eights = _mm256_add_epi64(_mm256_mul_epu32(fours, _mm256_set1_epi64x(10000)),
                                          _mm256_srli_epi64(fours, 32));
  return _mm256_add_epi64(_mm256_mul_epu32(eights, _mm256_set1_epi64x(100000000)),
                          _mm256_bsrli_epi128(eights, 8));
}

__attribute__((target("avx2"))) bool read_digits_avx2(const char* p,
                                                      const fixed_line_reals::byte_classes& c,
                                                      const fixed_line_reals::vector_layout& v,
                                                      float* values) {
  if (!v.narrow) return false;
  alignas(16) float out[8];
  for (int first = 0; first < v.fields; first += 4) {
    // Values first .. first + 3 (those past the layout's read as zeros and dropped).
    const __m256i mixed =
        _mm256_unpacklo_epi64(two_numbers(p, v, first), two_numbers(p, v, first + 2));
    const __m256i numbers = _mm256_permute4x64_epi64(mixed, 0xD8);  // 0, 2, 1, 3
    constexpr std::int64_t two_52 = std::int64_t{1} << 52;
    if (_mm256_movemask_pd(_mm256_castsi256_pd(
            _mm256_cmpgt_epi64(numbers, _mm256_set1_epi64x(two_52 - 1)))) != 0) {
      return false;
    }
    const __m256d exact = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(numbers, _mm256_set1_epi64x(0x4330000000000000))),
        _mm256_set1_pd(static_cast<double>(two_52)));
    const __m256d approximate = _mm256_mul_pd(exact, _mm256_loadu_pd(v.scale.data() + first));
    const __m256i near = _mm256_sub_epi64(
        _mm256_and_si256(_mm256_castpd_si256(approximate), _mm256_set1_epi64x(0x1FFFFFFF)),
        _mm256_set1_epi64x(0x10000000 - 4));
    const __m256i halfway = _mm256_and_si256(_mm256_cmpgt_epi64(near, _mm256_set1_epi64x(-1)),
                                             _mm256_cmpgt_epi64(_mm256_set1_epi64x(9), near));
    if (_mm256_movemask_pd(_mm256_castsi256_pd(halfway)) != 0) return false;
    // A minus in a value's part before its point: its sign bit set.
    const __m256i minus = _mm256_or_si256(
        _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.part_low.data() + first)),
            _mm256_set1_epi64x(static_cast<long long>(c.minus[0]))),
        _mm256_and_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.part_high.data() + first)),
            _mm256_set1_epi64x(static_cast<long long>(c.minus[1]))));
    const __m256i negative =
        _mm256_andnot_si256(_mm256_cmpeq_epi64(minus, _mm256_setzero_si256()),
                            _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull)));
    const __m128 rounded = _mm256_cvtpd_ps(
        _mm256_castsi256_pd(_mm256_xor_si256(_mm256_castpd_si256(approximate), negative)));
    _mm_store_ps(out + first, rounded);
  }
  std::memcpy(values, out, sizeof(float) * static_cast<std::size_t>(v.fields));
  return true;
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
      return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
             __builtin_cpu_supports("avx512vbmi") != 0;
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

fixed_line_reals::fixed_line_reals(int n) : fixed_line_reals(n, best_simd_level()) {
  by_layout_ = best_simd_level() != simd_level::scalar;
}

fixed_line_reals::fixed_line_reals(int n, simd_level level)
    : n_(n), classify_(detail::byte_classifier(level)) {
#if defined(__x86_64__)
  if (level == simd_level::avx512 && simd_level_supported(level)) vector_ = read_digits_avx512;
  if (level == simd_level::avx2 && simd_level_supported(level)) vector_ = read_digits_avx2;
#endif
}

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
  if (!by_layout_) return;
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
  if (vector_ != nullptr && l.vector.fields > 0 && vector_(p, c, l.vector, values)) return true;
  std::uint32_t signs[max_fields];
  // The digits of every value first, then their floats: the values do not wait
  // on one another.
  std::uint64_t digits[max_fields];
  std::uint64_t largest = 0;
  for (int i = 0; i < l.fields; ++i) {
    const field& f = l.at[static_cast<std::size_t>(i)];
    // The eight bytes before the point: those before the part are of the value
    // before it, and a blank lies between (the part's first byte), so the run of
    // digits that ends at the point stops within the part (and takes eight bytes at
    // most: the bytes of a part before its last eight are blanks).
    std::uint64_t before = 0;
    if (f.point >= 8) {
      before = load_bytes(p, f.point - 8, f.point);
    } else if (f.point > 0) {
      before = (length >= 8 ? load_bytes(p, 0, 8) : load_bytes(p, 0, f.point))
               << (8 * (8 - f.point));
    }
    const int whole_count = leading_digits(__builtin_bswap64(before));
    std::uint64_t d =
        whole_count == 0 ? 0 : digits_value(before >> (8 * (8 - whole_count)), whole_count);
    const int sign_at = f.point - whole_count - 1;
    signs[i] = sign_at >= f.lo && p[sign_at] == '-' ? 0x80000000u : 0u;
    if (f.fraction > 0) {
      const int first = f.point + 1;
      const std::uint64_t after =
          load_bytes(p, first, static_cast<int>(std::min<std::ptrdiff_t>(first + 8, length)));
      d = d * pow10_u64[f.fraction] + digits_value(after, f.fraction);
    }
    digits[i] = d;
    largest |= d;
  }
  if (largest > max_exact_integer) {
    for (int i = 0; i < l.fields; ++i) {
      if (digits[i] > max_exact_integer) return false;
    }
  }
  // As plain_decimal_value: the product with the double nearest 10^-k, unless its
  // low bits lie near a halfway point between floats; a line with such a value
  // takes plain_decimal_value itself for each.
  std::uint64_t near_halfway = 0;
  for (int i = 0; i < l.fields; ++i) {
    const double approximate =
        static_cast<double>(digits[i]) * l.scale[static_cast<std::size_t>(i)];
    const std::uint64_t low_bits = std::bit_cast<std::uint64_t>(approximate) & 0x1FFFFFFFu;
    near_halfway |= static_cast<std::uint64_t>(low_bits - (0x10000000u - 4) <= 8);
    values[i] = std::bit_cast<float>(std::bit_cast<std::uint32_t>(static_cast<float>(approximate)) ^
                                     signs[i]);
  }
  if (near_halfway != 0) {
    for (int i = 0; i < l.fields; ++i) {
      const field& f = l.at[static_cast<std::size_t>(i)];
      if (!plain_decimal_value(signs[i] != 0, digits[i], f.fraction, values[i])) return false;
    }
  }
  return true;
}

void fixed_line_reals::make_vector_layout(layout& l) {
  vector_layout& v = l.vector;
  v.fields = 0;
  if (l.fields > 8) return;
  // A byte that is never a digit: past the values, or a point, or a blank between two.
  int none = -1;
  if (l.bytes < max_layout_bytes) {
    none = l.bytes;
  } else if (l.fields > 1) {
    none = l.at[1].lo;
  } else if (l.at[0].fraction > 0) {
    none = l.at[0].point;
  }
  if (none < 0) return;
  v.gather.fill(static_cast<std::uint8_t>(none));
  v.scale.fill(0);
  v.part_low.fill(0);
  v.part_high.fill(0);
  v.load[0] = v.load[1] = 0;
  for (int i = 0; i < l.fields; ++i) {
    const field& f = l.at[static_cast<std::size_t>(i)];
    std::uint8_t* lane = v.gather.data() + 16 * i;
    for (int b = 8 - f.fraction; b < 16 - f.fraction; ++b) {
      const int at = f.point - 8 + (b - (8 - f.fraction));
      if (at >= f.lo) lane[b] = static_cast<std::uint8_t>(at);
    }
    for (int b = 16 - f.fraction; b < 16; ++b) {
      lane[b] = static_cast<std::uint8_t>(f.point + 1 + (b - (16 - f.fraction)));
    }
    v.scale[static_cast<std::size_t>(i)] = l.scale[static_cast<std::size_t>(i)];
    v.part_low[static_cast<std::size_t>(i)] = l.part[static_cast<std::size_t>(i)][0];
    v.part_high[static_cast<std::size_t>(i)] = l.part[static_cast<std::size_t>(i)][1];
  }
  set_bits(v.load, 0, l.bytes);
  // 16 bytes of the line for each value's digits, where they lie within them.
  v.narrow = l.bytes >= 16;
  v.shuffle.fill(0x80);
  v.offset.fill(0);
  for (int i = 0; i < l.fields && v.narrow; ++i) {
    const field& f = l.at[static_cast<std::size_t>(i)];
    const int first = std::max<int>(f.lo, f.point - 8);
    const int offset = std::min(first, l.bytes - 16);
    const int end = f.fraction > 0 ? f.point + 1 + f.fraction : f.point;
    if (end > offset + 16) v.narrow = false;
    v.offset[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(offset);
    for (std::size_t b = 16 * static_cast<std::size_t>(i); b < 16 * static_cast<std::size_t>(i + 1);
         ++b) {
      const int at = v.gather[b];
      // The gather's bytes of no digit index a byte outside every value's digits.
      const bool digit_place = at >= first && at < end && at != f.point;
      if (digit_place) v.shuffle[b] = static_cast<std::uint8_t>(at - offset);
    }
  }
  v.fields = l.fields;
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
    set_bits(l.part[static_cast<std::size_t>(i)].data(), lo, f.point);
    l.scale[static_cast<std::size_t>(i)] = detail::inverse_pow10[f.fraction];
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
  make_vector_layout(l);
  // The layout must read its own line as read_line_reals did.
  layout_ = l;
  float check[max_fields];
  if (!read_fixed(p, end, check) ||
      std::memcmp(check, values, sizeof(float) * static_cast<std::size_t>(n_)) != 0) {
    layout_.fields = 0;
  }
}

}  // namespace tjmap
