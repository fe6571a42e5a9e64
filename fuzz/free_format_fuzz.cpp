// The free-format reader on arbitrary file bytes. Byte 0 chooses the dialect and
// the line buffer's first size, bytes 1 to 8 a cycle of reads, the rest is the
// file. Every read must end in a value or one of its failure values; a file and
// its CR LF twin must give the same transcript; every token must parse as an
// independent reading of the number grammar says.
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness.hpp"
#include "textin/free_format.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap::fuzz {
namespace {

// The entry point splits the input into nine control bytes and a file, then tests that file at
// three levels: single tokens in memory, whole lines through line_reader, and typed reads through
// free_format_reader. The token checks need no file on disk. The other two levels each flatten
// what they saw into one string, so the LF file and its CR LF twin are compared by plain string
// equality. Both passes over a twin must use the same buffer size, dialect, operations and budget,
// or the strings could differ for reasons other than line endings.
constexpr std::size_t config_bytes = 9;

// Compares characters directly because std::isdigit is undefined for a negative char, and tokens
// here can hold any byte.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// [+-]? digits; the sign is kept for strtoll.
bool integer_shape(std::string_view t) {
  std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  // Catches both an empty token (0 == 0) and a lone sign (1 == 1).
  if (i == t.size()) return false;
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;
  }
  return true;
}

// [+-]? (digits [. digits*] | . digits) ([eEdD] [+-]? digits)?, rewritten with 'e' for strtof.
bool real_shape(std::string_view t, std::string& c_form) {
  // c_form keeps the length of t, so the index i serves both. Its content is meaningful only when
  // the function returns true.
  c_form.assign(t);
  std::size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
  // "+." fail.
  if (digits == 0) return false;
  if (i == t.size()) return true;
  // Also turns away forms that strtof would accept, such as "0x1p3", which stops here at the x.
  if (t[i] != 'e' && t[i] != 'E' && t[i] != 'd' && t[i] != 'D') return false;
  // strtof knows no d exponent: "1.5D+3" becomes "1.5e+3", where the original would be read as 1.5
  // only.
  c_form[i] = 'e';
  ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t exponent_digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++exponent_digits;
  // "1e" fails for want of exponent digits, and "1e5x" because i stops short of the end.
  return exponent_digits > 0 && i == t.size();
}

// Only `text` is lowered, so `lower_word` must already be in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// Compares bits so that 0 and -0 differ, which == would call equal. Two NaNs match on sign alone,
// whatever their payload.
bool same_float(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  }
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void check_integer_token(std::string_view token) {
  std::int32_t value = 0;
  const read_status got = detail::parse_integer(token, value);
  if (!integer_shape(token)) {
    check(got == read_status::not_a_number, "parse_integer took a token of no integer shape");
    return;
  }
  const std::string text(token);
  // strtoll sets errno on overflow but never clears it, so a stale value would make a good integer
  // look too large.
  errno = 0;
  const long long wide = std::strtoll(text.c_str(), nullptr, 10);
  // Two limits apply: 2147483648 fits long long but fails the INT32_MAX test, while a 20-digit
  // number already sets errno.
  const bool fits = errno == 0 && wide >= INT32_MIN && wide <= INT32_MAX;
  if (fits) {
    check(got == read_status::ok && value == wide, "parse_integer misread a 32-bit integer");
  } else {
    check(got == read_status::out_of_range, "parse_integer took an integer beyond 32 bits");
  }
}

void check_real_token(std::string_view token, dialect kind) {
  float value = 0;
  const read_status got = detail::parse_real(token, kind, value);
  std::string c_form;
  if (real_shape(token, c_form)) {
    check(got == read_status::ok, "parse_real refused a decimal number");
    // Overflow is no failure here: "1e99" must give ok and the infinity that strtof returns.
    check(same_float(value, std::strtof(c_form.c_str(), nullptr)),
          "parse_real does not round like strtof");
    return;
  }
  std::string_view word = token;
  bool negative = false;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    word.remove_prefix(1);
  }
  const bool nan = equals_ignoring_case(word, "nan");
  const bool inf = equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity");
  // In the params dialect these words fall through to the last check and must be refused. Only one
  // sign is stripped, so "+-inf" is refused in both dialects.
  if (kind == dialect::data && (nan || inf)) {
    check(got == read_status::ok, "parse_real refused NaN or Inf in data");
    check(nan ? std::isnan(value) : std::isinf(value), "parse_real misread NaN or Inf");
    check(std::signbit(value) == negative, "parse_real lost the sign of NaN or Inf");
    return;
  }
  check(got == read_status::not_a_number, "parse_real took a token of no number shape");
}

// Every run of bytes between separators, as the readers might meet it.
void check_tokens(std::string_view file) {
  std::size_t start = 0;
  std::size_t tokens = 0;
  // The index runs one past the last byte so that a token ending the file is checked too. The cap
  // of 4096 tokens bounds the work on a large input.
  for (std::size_t i = 0; i <= file.size() && tokens < 4096; ++i) {
    // strchr also finds the terminating NUL of its list, so a NUL byte separates tokens as well.
    // The size test comes first to keep file[i] in range.
    const bool end = i == file.size() || std::strchr(" \t,/\n\r", file[i]) != nullptr;
    if (!end) continue;
    if (i > start) {
      const std::string_view token = file.substr(start, i - start);
      check_integer_token(token);
      check_real_token(token, dialect::params);
      check_real_token(token, dialect::data);
      ++tokens;
    }
    start = i + 1;
  }
}

void note(std::string& transcript, const read_result& r) {
  transcript += std::to_string(static_cast<int>(r.status)) + " " + std::to_string(r.line) + " " +
                std::to_string(r.values_read) + " [";
  transcript.append(r.found);
  transcript += "]";
}

void check_result(const read_result& r, int n) {
  check(r.ok() == (r.status == read_status::ok), "ok() disagrees with the status");
  if (r.ok()) {
    check(r.values_read == n, "a complete read counts fewer values");
    return;
  }
  check(r.values_read >= 0 && r.values_read < n, "a failed read counts all its values");
  // End of file is exempt from the checks below on the quoted text and the line number.
  if (r.status == read_status::end_of_file) return;
  check(!r.found.empty(), "a failure quotes nothing");
  check(r.line >= 1, "a failure names no line");
  const std::string quoted = quote_found(r.found);
  // The bound is 162: 40 bytes at up to four characters each, plus two more characters.
  check(quoted.size() <= 2 + 4 * 40, "a quoted text is longer than 40 shown bytes");
  check(quoted.find_first_of("\n\r") == std::string::npos, "a quoted text breaks the line");
}

// Runs the cycle of reads until the file ends; returns what they gave, as text.
std::string transcript_of(const std::filesystem::path& path, dialect kind, std::size_t buffer,
                          const std::uint8_t* ops, std::size_t budget) {
  line_reader lines(path.string(), line_reader::open_mode::existing, buffer);
  free_format_reader reader(lines, kind);
  std::string out;
  // A step need not move forward, as op 4 asks to skip 0 lines, so the budget is what guarantees
  // an end.
  for (std::size_t step = 0; step < budget; ++step) {
    // The low part of the byte picks the read and the quotient its argument: op 27 gives case 3
    // with arg 4, hence five reals.
    const std::uint8_t op = ops[step % (config_bytes - 1)];
    const int arg = op / 6;
    read_result r;
    switch (op % 6) {
      case 0: {
        std::int32_t v = 0;
        r = reader.read_integer(v);
        check_result(r, 1);
        if (r.ok()) out += "i" + std::to_string(v);
        break;
      }
      case 1: {
        float v = 0;
        r = reader.read_real(v);
        check_result(r, 1);
        // The bit pattern shows differences that the six decimals of std::to_string would hide.
        if (r.ok()) out += "f" + std::to_string(std::bit_cast<std::uint32_t>(v));
        break;
      }
      case 2: {
        std::string v;
        r = reader.read_name(v);
        check_result(r, 1);
        if (r.ok()) {
          check(v.size() <= max_name_length, "a name is longer than 80 bytes");
          check(v.empty() || v.back() != ' ', "a name keeps a trailing blank");
          check(v.find('\0') == std::string::npos, "a name holds a NUL byte");
          out += "n" + v;
        }
        break;
      }
      case 4: {
        const bool more = reader.skip_lines(arg % 3);
        out += more ? "s" : "S";
        if (!more) return out;
        // Goes to the next step, bypassing note(), since a skip fills no read_result.
        continue;
      }
      default: {
        const int n = op % 6 == 3 ? 1 + arg % 10 : 5;
        float v[10];
        r = reader.read_reals(v, n);
        // Must precede the loop below: it bounds values_read by n, which is at most 10, the size
        // of v. Values read before a failure enter the transcript too.
        check_result(r, n);
        out += "r";
        for (int i = 0; i < r.values_read; ++i) {
          out += " " + std::to_string(std::bit_cast<std::uint32_t>(v[i]));
        }
        break;
      }
    }
    note(out, r);
    out += " @" + std::to_string(reader.line_number()) + "\n";
    // Other failures do not stop the cycle, so the state of the reader after an error is tested as
    // well.
    if (r.status == read_status::end_of_file) return out;
  }
  return out;
}

// All lines through next_line and next_piece, then the count of a fresh reader.
std::string lines_of(const std::filesystem::path& path, std::size_t buffer) {
  std::string out;
  std::int64_t delivered = 0;
  {
    // This reader lives in its own block, so it is destroyed before the file is opened again for
    // counting.
    line_reader lines(path.string(), line_reader::open_mode::existing, buffer);
    std::string_view line;
    while (lines.next_line(line)) {
      ++delivered;
      const std::int64_t number = lines.line_number();
      // A line longer than the buffer comes in pieces.
      do {
        check(line.find('\n') == std::string_view::npos, "a line holds its line feed");
        check(line.size() <= buffer || line.size() <= line_reader::min_buffer,
              "a piece is longer than the buffer");
        // Pieces are joined before the line feed is added, so the text does not depend on where
        // the buffer cut a line.
        out.append(line);
      } while (lines.next_piece(line));
      check(lines.line_number() == number, "a piece counts as a line");
      out += '\n';
    }
    check(lines.line_number() == delivered, "line_number() is not the lines delivered");
  }
  line_reader again(path.string(), line_reader::open_mode::existing, buffer);
  check(again.count_remaining_lines() == delivered, "counted lines differ from lines read");
  return out;
}

}  // namespace
}  // namespace tjmap::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tjmap::fuzz;
  // Zeroed so that an input shorter than nine bytes still gives a full configuration; each missing
  // operation byte then means read_integer.
  std::uint8_t config[config_bytes] = {};
  std::memcpy(config, data, size < config_bytes ? size : config_bytes);
  const std::string_view file =
      size > config_bytes ? std::string_view(reinterpret_cast<const char*>(data) + config_bytes,
                                             size - config_bytes)
                          : std::string_view();
  const auto kind = (config[0] & 1) != 0 ? tjmap::dialect::data : tjmap::dialect::params;
  // Sizes run from 64 to 8192 bytes in powers of two. With config[0] = 7 the dialect is data and
  // the buffer 64 << 3 = 512.
  const std::size_t buffer = std::size_t{64} << ((config[0] >> 1) % 8);
  // Taken from the LF file and used for the longer twin too, so both transcripts stop at the same
  // step. An empty file still gets 16 steps, two full cycles.
  const std::size_t budget = 8 * (file.size() + 2);

  check_tokens(file);

  const auto lf = scratch_dir() / "lf";
  write_file(lf, file);
  const std::string lf_lines = lines_of(lf, buffer);
  const std::string lf_reads = transcript_of(lf, kind, buffer, config + 1, budget);
  if (const auto twin = crlf_twin(file)) {
    const auto crlf = scratch_dir() / "crlf";
    write_file(crlf, *twin);
    check(lines_of(crlf, buffer) == lf_lines, "CR LF lines differ from LF lines");
    check(transcript_of(crlf, kind, buffer, config + 1, budget) == lf_reads,
          "CR LF reads differ from LF reads");
  }
  return 0;
}
