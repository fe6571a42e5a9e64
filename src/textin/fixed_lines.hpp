// Data lines written in fixed columns (every value of a column at the same
// place, its decimal point and its digits after it too, as a program printing
// "%10.5f" writes them), read by their layout: the layout is learnt from a line
// that read_line_reals reads, and each later line is checked against it byte
// class by byte class, many bytes at a time, and its digits taken from their
// places. The values are those read_line_reals gives, bit for bit; any line that
// does not fit the layout (or would need the full parser's rounding) is read by
// read_line_reals, which may teach the layout afresh.
#pragma once

#include <array>
#include <cstdint>

namespace tjmap {

// How read_line_reals found a line.
enum class line_values {
  blank,  // nothing but blanks and tabs
  read,   // the values, all on this line
  other,  // anything else: the values go on on the next line, or a value is no number
};

// How many bytes at a time the layout check looks at: chosen once from the
// CPU's features (AVX-512, AVX2, or eight bytes in a 64-bit word).
enum class simd_level { scalar, avx2, avx512 };

// The best level this CPU runs.
simd_level best_simd_level();
// Whether this CPU runs `level`.
bool simd_level_supported(simd_level level);
const char* simd_level_name(simd_level level);

class fixed_line_reals {
 public:
  // Lines whose layout spans this many bytes at most (up to the last value's
  // end) are read by their layout; longer ones always by read_line_reals.
  static constexpr int max_layout_bytes = 128;
  // Values a layout holds, at most.
  static constexpr int max_fields = 16;

  // The first n values of each line, as read_line_reals(p, end, values, n) gives
  // them: by their layout with the best level this CPU runs, unless that is
  // the scalar one, which reads fixed columns no faster than read_line_reals.
  explicit fixed_line_reals(int n);
  // The same with the given level (supported by the CPU) whatever it is.
  fixed_line_reals(int n, simd_level level);

  int values() const { return n_; }

  // read_line_reals(p, end, values, n), the same result and the same values.
  line_values read(const char* p, const char* end, float* values);

  // read() in two steps, for a reader that reads the lines its layout does not
  // take in a way of its own: true when the line's layout gave the values...
  bool read_fixed_layout(const char* p, const char* end, float* values);
  // ...and else, once that reader has read the line's values, the line may teach
  // the layout.
  void read_elsewhere(const char* p, const char* end, const float* values);

  // Lines read by the layout, for the tests and benchmarks.
  std::int64_t fixed_reads() const { return fixed_reads_; }

  // The masks of the four byte classes over the first `bytes` (at most
  // max_layout_bytes) bytes of a line, bit i for byte i; declared here for the tests.
  struct byte_classes {
    std::uint64_t digit[2];
    std::uint64_t blank[2];  // a blank or a tab
    std::uint64_t minus[2];
    std::uint64_t point[2];
  };
  using classify_function = void (*)(const char* p, int bytes, byte_classes& out);

  // The digits of a line of a layout gathered, eight values at once: for value
  // i, the bytes of its last eight digits before the point and of its digits
  // after it, in 16 bytes from gather[16 i], which index the line's bytes (those
  // that are no digits of the value index a byte that is none).
  struct vector_layout {
    int fields = 0;  // 0: not read so
    std::array<std::uint8_t, 128> gather{};
    std::array<double, 8> scale{};
    // Each value's part before its point, the bits of its first and second word.
    std::array<std::uint64_t, 8> part_low{};
    std::array<std::uint64_t, 8> part_high{};
    std::uint64_t load[2]{};  // the line's bytes of the layout, by word
    // The same 16 bytes of each value from 16 bytes of the line at offset[i]
    // (shuffle indices, 0x80 for a zero), where each value's digits lie within
    // 16 bytes: otherwise narrow is false.
    bool narrow = false;
    std::array<std::int16_t, 8> offset{};
    std::array<std::uint8_t, 128> shuffle{};
  };
  // The floats of the values of a line that fits its layout, from the line and
  // its classes; false where the scalar reading is to do it (a value of 2^52 or
  // more, one near a halfway point).
  using vector_function = bool (*)(const char* p, const byte_classes& c, const vector_layout& v,
                                   float* values);

 private:
  struct field {
    std::int16_t lo;       // first byte of the part before the point (blanks, a sign, digits)
    std::int16_t point;    // the point, or where the value ends when it has none
    std::int8_t fraction;  // digits after the point (0: no point)
  };
  struct layout {
    int fields = 0;  // 0: none learnt
    int bytes = 0;   // where the last value ends
    std::array<field, max_fields> at{};
    // Masks over the bytes, bit i for byte i.
    std::uint64_t whole[2]{};     // the parts before the points
    std::uint64_t starts[2]{};    // the first byte of every such part
    std::uint64_t separate[2]{};  // the first byte of every part but the first's: a blank
    std::uint64_t points[2]{};
    std::uint64_t fractions[2]{};
    std::uint64_t last_digit[2]{};           // the last byte of the values without a point
    std::uint64_t far[2]{};                  // bytes of a part before its last eight: blanks
    std::array<double, max_fields> scale{};  // the double nearest 10^-fraction of each value
    std::array<std::array<std::uint64_t, 2>, max_fields>
        part{};  // each value's part before its point
    vector_layout vector;
  };

  bool read_fixed(const char* p, const char* end, float* values) const;
  void learn(const char* p, const char* end, const float* values);
  static void make_vector_layout(layout& l);

  int n_;
  bool by_layout_ = true;  // false: every line is read by read_line_reals
  classify_function classify_;
  vector_function vector_ = nullptr;  // none: the digits are read value by value
  layout layout_;
  std::int64_t fixed_reads_ = 0;
  std::int32_t misses_ = 0;       // lines read_line_reals read since the layout last failed
  std::int32_t learn_after_ = 0;  // lines to wait before learning again
};

namespace detail {
// The classifier of a level (the level must be supported); for the tests.
fixed_line_reals::classify_function byte_classifier(simd_level level);
}  // namespace detail

}  // namespace tjmap
