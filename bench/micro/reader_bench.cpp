// The free-format reader over map lines: numbers per second, from a file in the
// page cache (the whole read path: read(), lines, tokens, numbers), from tokens
// alone, and the five values of whole lines in memory (read_line_reals, the
// parallel map reader's parser) against the line parser of release 1.1.0.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "textin/fixed_lines.hpp"
#include "textin/free_format.hpp"
#include "textin/line_reader.hpp"

namespace {

// Generates 200000 map lines and times several ways of turning them into floats. The same
// generated text serves as a temporary file for the full read path and as one string in memory for
// the line parsers, and both are built once, on first use. The line parsers share a driver that
// splits the text, calls the given parser and checks that the number of lines read equals this
// constant. Isolated tokens are timed separately, and namespace v110 holds a self-contained parser
// for comparison.
constexpr int map_lines = 200000;

// Lines like those of an EBSD map: three angles, x, y and five more columns.
std::string map_line(std::uint64_t i) {
  // A line takes 84 bytes with its line feed, and the field widths hold for all generated values,
  // so columns stay at the same offsets. A longer format must still fit here, or snprintf cuts off
  // the line feed.
  char line[128];
  std::snprintf(line, sizeof line, "%10.5f%10.5f%10.5f%13.5f%13.5f %6.1f  0.620  1  0  1.254\n",
                static_cast<double>(i * 7919 % 36000) / 100.0,
                static_cast<double>(i * 104729 % 18000) / 100.0,
                static_cast<double>(i * 1299709 % 36000) / 100.0,
                static_cast<double>(i % 3000) * 0.5, static_cast<double>(i / 3000) * 0.43301,
                180.0 + static_cast<double>(i % 2200) / 10.0);
  // For example, i = 3001 gives a first angle of 49.19 (3001 * 7919 % 36000 = 4919), x = 0.5 and y
  // = 0.43301, the second point of the second row of 3000.
  return line;
}

const std::filesystem::path& map_file() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / "tjmap_reader_bench.ang";
    // Binary mode keeps the line feed a single byte on each platform. The stream is closed when
    // the lambda returns, so the file is complete before its path can be used.
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < map_lines; ++i) out << map_line(static_cast<std::uint64_t>(i));
    return p;
  }();
  return path;
}

void read_map_points(benchmark::State& state) {
  const std::string path = map_file().string();
  std::int64_t numbers = 0;
  for (auto _ : state) {
    // The reader is built anew per iteration, so opening the file is part of the measured time.
    tjmap::line_reader lines(path, tjmap::line_reader::open_mode::existing);
    tjmap::free_format_reader reader(lines, tjmap::dialect::data);
    float point[5];
    while (reader.read_reals(point, 5).ok()) {
      benchmark::DoNotOptimize(point);
      numbers += 5;
    }
  }
  state.SetItemsProcessed(numbers);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(map_file())));
}
BENCHMARK(read_map_points)->Unit(benchmark::kMillisecond);

void parse_real_tokens(benchmark::State& state) {
  std::vector<std::string> tokens;
  for (int i = 0; i < 4096; ++i) {
    char text[32];
    // Values run from -300.00 to 1199.99, which mixes signs and lengths; i = 1 gives "-220.81000".
    std::snprintf(text, sizeof text, "%.5f",
                  static_cast<double>(i * 7919 % 150000) / 100.0 - 300.0);
    tokens.emplace_back(text);
  }
  for (auto _ : state) {
    for (const std::string& token : tokens) {
      float value = 0;
      benchmark::DoNotOptimize(tjmap::detail::parse_real(token, tjmap::dialect::data, value));
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(tokens.size()));
}
BENCHMARK(parse_real_tokens);

// Release 1.1.0's parser of plain map lines, kept as it was for the comparison.
namespace v110 {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// Powers of ten up to 1e22 are exact in a double, so dividing an exact integer by one of these
// rounds just once.
constexpr double exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
constexpr std::uint64_t pow10_u64[] = {1,      10,      100,      1000,     10000,
                                       100000, 1000000, 10000000, 100000000};
// Counts the digits at the start of eight characters, with the first character in the lowest byte,
// as a little-endian load gives. For "12.50000" the first flag is bit 23, in the byte of the
// point, and 23 / 8 = 2.
int leading_digits(std::uint64_t bytes) {
  // The addition sets the top bit of bytes above '9', the subtraction that of bytes below '0'.
  // Carries and borrows move only upwards from a byte that is itself flagged, so the lowest flag
  // is right.
  const std::uint64_t flags =
      ((bytes + 0x4646464646464646u) | (bytes - 0x3030303030303030u)) & 0x8080808080808080u;
  return flags == 0 ? 8 : std::countr_zero(flags) / 8;
}
// Needs n from 1 to 8, since n = 0 would shift by 64 bits, which is undefined.
std::uint64_t digits_value(std::uint64_t bytes, int n) {
  // The shift drops the bytes after the digits and fills the low end with zeros, which act as
  // leading zeros.
  std::uint64_t v = (bytes - 0x3030303030303030u) << (8 * (8 - n));
  // Joins neighbouring digits into two-digit numbers; the multiplications below then weight the
  // four pairs by 1000000, 10000, 100 and 1 and add them in the upper half. The digits "12" with n
  // = 2 leave 12 in the last pair, and zero in the others.
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return v;
}
const char* read_digit_run(const char* p, const char* end, std::uint64_t& digits) {
  // Eight bytes are loaded only while that many remain, so the load cannot pass the end; the loop
  // below takes a shorter tail one character at a time.
  while (end - p >= 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    const int n = leading_digits(bytes);
    if (n == 0) return p;
    // This may wrap for long runs; the caller's limit on the digit count rejects those.
    digits = digits * pow10_u64[n] + digits_value(bytes, n);
    p += n;
    if (n < 8) return p;
  }
  while (p < end && is_digit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
  return p;
}
// Collects the digits on both sides of the point into one integer and divides by the power of ten
// of the fraction: "49.19000" becomes 4919000 / 1e5. Returns the position after the number, or
// nullptr when it is not read here.
const char* parse_plain_real(const char* p, const char* end, float& value) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;
  const char* const start = p;
  p = read_digit_run(p, end, digits);
  const auto whole_count = p - start;
  std::ptrdiff_t fraction_count = 0;
  if (p < end && *p == '.') {
    const char* const fraction = ++p;
    p = read_digit_run(p, end, digits);
    fraction_count = p - fraction;
  }
  const auto count = whole_count + fraction_count;
  // Nineteen digits always fit 64 bits and keep the table index in range; up to 2^53 the integer
  // converts to double exactly.
  if (count == 0 || count > 19 || digits > (std::uint64_t{1} << 53)) return nullptr;
  const double quotient = static_cast<double>(digits) / exact_pow10[fraction_count];
  // The low 29 bits are those a float drops, and this pattern is exactly halfway between two
  // floats. The quotient may already have been rounded onto it, so a second rounding could go the
  // wrong way. 16777217 is turned down here.
  if ((std::bit_cast<std::uint64_t>(quotient) & 0x1FFFFFFFu) == 0x10000000u) return nullptr;
  const float rounded = static_cast<float>(quotient);
  value = negative ? -rounded : rounded;
  return p;
}
// Returns 1 when five values were read, 0 for a blank line and -1 for anything else, in which case
// v may be partly filled.
int parse_plain_line(const char* p, const char* end, float* v) {
  while (p < end && is_blank(*p)) ++p;
  if (p == end) return 0;
  for (int i = 0; i < 5; ++i) {
    if (i > 0) {
      if (p == end || !is_blank(*p)) return -1;
      while (p < end && is_blank(*p)) ++p;
      if (p == end) return -1;
    }
    const char* stop = parse_plain_real(p, end, v[i]);
    if (stop == nullptr) return -1;
    // A number must end at a blank or at the line's end; the fifth may also end at a comma, and
    // what follows it is not looked at.
    if (stop != end && !is_blank(*stop) && !(i == 4 && *stop == ',')) return -1;
    p = stop;
  }
  return 1;
}

}  // namespace v110

const std::string& map_text() {
  static const std::string text = [] {
    std::string all;
    for (int i = 0; i < map_lines; ++i) all += map_line(static_cast<std::uint64_t>(i));
    return all;
  }();
  return text;
}

// Every line of the map text split at its line feed and parsed by `parse`.
template <typename Parse>
void parse_lines(benchmark::State& state, Parse parse, int values = 5) {
  const std::string& text = map_text();
  for (auto _ : state) {
    const char* p = text.data();
    const char* const end = p + text.size();
    // Room for the widest request; a parser passed in must not store more than eight values.
    float v[8];
    int points = 0;
    while (p < end) {
      const char* line_end =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (line_end == nullptr) line_end = end;
      // The parser must return 1 for a line read and 0 otherwise, because the sum is compared with
      // the line count below.
      points += parse(p, line_end, v);
      benchmark::DoNotOptimize(v);
      p = line_end + 1;
    }
    if (points != map_lines) state.SkipWithError("a line was not read");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  // Items are lines here, whereas the file and token benchmarks count numbers.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * map_lines);
  // Seconds per number (printed as e.g. 4.7n), line splitting included.
  state.counters["per_number"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * map_lines * values,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void parse_map_lines(benchmark::State& state) {
  parse_lines(state, [](const char* p, const char* end, float* v) {
    return tjmap::read_line_reals(p, end, v, 5) == tjmap::line_values::read ? 1 : 0;
  });
}
BENCHMARK(parse_map_lines)->Unit(benchmark::kMillisecond);

void parse_map_lines_1_1_0(benchmark::State& state) {
  parse_lines(state, [](const char* p, const char* end, float* v) {
    // Maps the -1 of a rejected line to 0, so that it does not lower the count.
    return v110::parse_plain_line(p, end, v) > 0 ? 1 : 0;
  });
}
BENCHMARK(parse_map_lines_1_1_0)->Unit(benchmark::kMillisecond);

// The 8 given to the reader and the 8 given to the driver must agree, since the latter sets the
// time per number.
void parse_eight_columns(benchmark::State& state) {
  parse_lines(
      state,
      [](const char* p, const char* end, float* v) {
        return tjmap::read_line_reals(p, end, v, 8) == tjmap::line_values::read ? 1 : 0;
      },
      8);
}
BENCHMARK(parse_eight_columns)->Unit(benchmark::kMillisecond);

// The fixed-column reader on each level of byte checks this CPU runs: argument 0
// scalar, 1 AVX2, 2 AVX-512; the second argument the values read from each line.
void parse_fixed_columns(benchmark::State& state) {
  const auto level = static_cast<tjmap::simd_level>(state.range(0));
  const int values = static_cast<int>(state.range(1));
  // Checked before the reader is built for this level, so an unsupported level is reported as
  // skipped.
  if (!tjmap::simd_level_supported(level)) {
    state.SkipWithError("this CPU lacks the level");
    return;
  }
  state.SetLabel(tjmap::simd_level_name(level));
  // Lives outside the timed loop and is captured by reference, so its count of layout reads adds
  // up over all iterations.
  tjmap::fixed_line_reals fixed(values, level);
  parse_lines(
      state,
      [&fixed](const char* p, const char* end, float* v) {
        return fixed.read(p, end, v) == tjmap::line_values::read ? 1 : 0;
      },
      values);
  // Without a single layout read, the time would describe some other path than the one under test.
  if (fixed.fixed_reads() == 0) state.SkipWithError("no line was read by its layout");
  // The share of all parsed lines that were read by layout; 1 means all of them.
  state.counters["by_layout"] = static_cast<double>(fixed.fixed_reads()) /
                                (static_cast<double>(state.iterations()) * map_lines);
}
BENCHMARK(parse_fixed_columns)->ArgsProduct({{0, 1, 2}, {5, 8}})->Unit(benchmark::kMillisecond);

}  // namespace
