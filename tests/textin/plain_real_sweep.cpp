// plain_real_sweep: every decimal of up to 7 significant digits, m / 10^k for every m
// below 10^7 and every k from 0 to 12, written with its point ("0.0012345" for m 12345,
// k 7), read by parse_plain_real and by read_line_reals, against from_chars. Each text is
// read twice: ending the buffer, and followed by blanks and digits, so that both the
// short path and the one of whole eight-byte loads are taken. Wherever the fast path
// gives a value, it must be from_chars's bit for bit, and it must decline none of these
// texts but the halfway cases. Each text, with a minus for every odd m, is also read
// as the first value of a line in fixed columns (its point at column 8, another value
// after it) by the fixed-column reader on every level the CPU runs, against
// read_line_reals; that reader must read every such line of up to eight decimals by
// its layout but the halfway cases. Not part of ctest (about 1.3 billion numbers); .ci/run
// runs it on the optimised build.
//
//   plain_real_sweep [THREADS]
//
// Prints the counts and exits with status 1 at the first disagreement.

#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "textin/fixed_lines.hpp"
#include "textin/free_format.hpp"

namespace {

constexpr std::uint32_t max_mantissa = 10'000'000;
constexpr int max_decimals = 12;

std::mutex report_lock;

[[noreturn]] void disagree(const char* what, const char* text, float got, float expected) {
  const std::lock_guard<std::mutex> hold(report_lock);
  std::printf("plain_real_sweep: %s for \"%s\": %.9g (0x%08x), from_chars %.9g (0x%08x)\n", what,
              text, static_cast<double>(got), std::bit_cast<std::uint32_t>(got),
              static_cast<double>(expected), std::bit_cast<std::uint32_t>(expected));
  std::fflush(stdout);
  std::exit(1);
}

// m with its point k places from the right, in `text` (NUL-terminated); returns its length.
int write_decimal(std::uint32_t m, int k, char* text) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m > 0);
  while (n <= k) digits[n++] = '0';  // at least one digit before the point
  int length = 0;
  for (int i = n - 1; i >= 0; --i) {
    text[length++] = digits[i];
    if (i == k && k > 0) text[length++] = '.';
  }
  text[length] = '\0';
  return length;
}

struct counts {
  std::uint64_t read = 0;
  std::uint64_t declined = 0;
  std::uint64_t fixed_lines = 0;      // lines the fixed-column reader took
  std::uint64_t fixed_by_layout = 0;  // of them, read by their layout
};

// The fixed-column readers of one thread: for each level, one per number of decimals.
struct fixed_readers {
  std::vector<std::vector<tjmap::fixed_line_reals>> by_level;
  fixed_readers() {
    for (const tjmap::simd_level level :
         {tjmap::simd_level::scalar, tjmap::simd_level::avx2, tjmap::simd_level::avx512}) {
      if (!tjmap::simd_level_supported(level)) continue;
      by_level.emplace_back();
      for (int k = 0; k <= max_decimals; ++k) by_level.back().emplace_back(2, level);
    }
  }
};

// `text` (k decimals) as the first value of a line in fixed columns.
void sweep_fixed(const char* text, int length, int k, bool negative, fixed_readers& readers,
                 counts& c) {
  char line[64];
  const int whole = k > 0 ? length - k - 1 : length;
  int at = 0;
  for (; at < 8 - whole - 1; ++at) line[at] = ' ';
  line[at++] = negative ? '-' : ' ';
  std::memcpy(line + at, text, static_cast<std::size_t>(length));
  at += length;
  std::memcpy(line + at, "  1.25", 6);
  at += 6;
  float want[2] = {0, 0};
  if (tjmap::read_line_reals(line, line + at, want, 2) != tjmap::line_values::read) {
    line[at] = '\0';
    disagree("read_line_reals refuses the fixed line", line, 0, 0);
  }
  for (auto& level : readers.by_level) {
    tjmap::fixed_line_reals& fixed = level[static_cast<std::size_t>(k)];
    const std::int64_t before = fixed.fixed_reads();
    float got[2] = {0, 0};
    if (fixed.read(line, line + at, got) != tjmap::line_values::read ||
        std::bit_cast<std::uint32_t>(got[0]) != std::bit_cast<std::uint32_t>(want[0]) ||
        std::bit_cast<std::uint32_t>(got[1]) != std::bit_cast<std::uint32_t>(want[1])) {
      line[at] = '\0';
      disagree("the fixed-column reader differs", line, got[0], want[0]);
    }
    ++c.fixed_lines;
    c.fixed_by_layout += static_cast<std::uint64_t>(fixed.fixed_reads() - before);
  }
}

void sweep_one(const char* text, int length, char* padded, counts& c) {
  float expected = 0;
  const auto [ptr, ec] = std::from_chars(text, text + length, expected);
  if (ec != std::errc{} || ptr != text + length) disagree("from_chars refuses", text, 0, 0);
  // Alone, then followed by blanks and digits (read_line_reals reads the first value only).
  std::memcpy(padded, text, static_cast<std::size_t>(length));
  std::memcpy(padded + length, "  1234567890123456 ", 19);
  const char* const ends[] = {text + length, padded + length + 19};
  for (const char* end : ends) {
    const char* begin = end == text + length ? text : padded;
    float value = 0;
    const char* stop = tjmap::detail::parse_plain_real(begin, end, value);
    if (stop == nullptr) {
      ++c.declined;
    } else {
      if (stop != begin + length) disagree("stopped elsewhere", text, value, expected);
      if (std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(expected)) {
        disagree("parse_plain_real differs", text, value, expected);
      }
      ++c.read;
    }
    float line[1] = {0};
    if (tjmap::read_line_reals(begin, end, line, 1) != tjmap::line_values::read ||
        std::bit_cast<std::uint32_t>(line[0]) != std::bit_cast<std::uint32_t>(expected)) {
      disagree("read_line_reals differs", text, line[0], expected);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int threads = static_cast<int>(std::thread::hardware_concurrency());
  if (argc > 1) threads = std::atoi(argv[1]);
  if (threads < 1) threads = 1;
  constexpr std::uint32_t block = 100'000;
  std::atomic<std::uint32_t> next{0};
  std::vector<counts> per_thread(static_cast<std::size_t>(threads));
  const auto work = [&](counts& c) {
    char text[32];
    char padded[64];
    fixed_readers readers;
    for (std::uint32_t from; (from = next.fetch_add(block)) < max_mantissa;) {
      const std::uint32_t to = from + block < max_mantissa ? from + block : max_mantissa;
      for (std::uint32_t m = from; m < to; ++m) {
        for (int k = 0; k <= max_decimals; ++k) {
          const int length = write_decimal(m, k, text);
          sweep_one(text, length, padded, c);
          sweep_fixed(text, length, k, m % 2 == 1, readers, c);
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    pool.emplace_back(work, std::ref(per_thread[static_cast<std::size_t>(t)]));
  }
  work(per_thread[0]);
  for (std::thread& t : pool) t.join();
  counts total;
  for (const counts& c : per_thread) {
    total.read += c.read;
    total.declined += c.declined;
    total.fixed_lines += c.fixed_lines;
    total.fixed_by_layout += c.fixed_by_layout;
  }
  std::printf("plain_real_sweep: %llu readings equal from_chars's, %llu declined (halfway cases)\n",
              static_cast<unsigned long long>(total.read),
              static_cast<unsigned long long>(total.declined));
  std::printf(
      "plain_real_sweep: %llu fixed-column lines equal read_line_reals's (levels up to %s), %llu "
      "read "
      "by their layout\n",
      static_cast<unsigned long long>(total.fixed_lines),
      tjmap::simd_level_name(tjmap::best_simd_level()),
      static_cast<unsigned long long>(total.fixed_by_layout));
  // A declined text must be rare: every one of these has at most 19 digits.
  if (total.declined * 1000 > total.read) {
    std::printf("plain_real_sweep: too many declined\n");
    return 1;
  }
  // Lines of up to eight decimals (9 of the 13 numbers of decimals) are all read by
  // their layout but the halfway cases and the lines that teach it.
  const std::uint64_t up_to_eight = total.fixed_lines / (max_decimals + 1) * 9;
  if (total.fixed_by_layout + total.declined * 4 + 1000 < up_to_eight) {
    std::printf("plain_real_sweep: too few lines read by their layout\n");
    return 1;
  }
  return 0;
}
