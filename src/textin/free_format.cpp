#include "textin/free_format.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "textin/plain_decimal.hpp"

namespace tjmap {

namespace {

using detail::digits_value;
using detail::leading_digits;
using detail::pow10_u64;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool ends_token(char c, dialect kind) {
  return c == ' ' || c == '\t' || c == ',' || (c == '/' && kind == dialect::params);
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != word[i]) return false;
  }
  return true;
}

// The number of leading blanks and tabs of the eight bytes (first byte lowest), 0 to 8.
int leading_blanks(std::uint64_t bytes) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t high = 0x8080808080808080u;
  // 0x80 in each byte of v that is zero, and nothing else: no sum carries out of its byte.
  const auto zero_bytes = [](std::uint64_t v) { return ~(((v & ~high) + ~high) | v) & high; };
  const std::uint64_t blank = zero_bytes(bytes ^ (ones * ' ')) | zero_bytes(bytes ^ (ones * '\t'));
  const std::uint64_t other = ~blank & high;
  return other == 0 ? 8 : std::countr_zero(other) / 8;
}

// The first byte at or after p that is neither a blank nor a tab, or end. Map
// columns are padded with blanks, eight bytes are looked at at once.
const char* skip_blanks(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, p, 8);
      const int n = leading_blanks(bytes);
      p += n;
      if (n < 8) return p;
    }
  }
  while (p < end && is_blank(*p)) ++p;
  return p;
}

// Appends the run of digits at p to `digits` (wrapping past 19 digits); returns its end.
const char* read_digit_run(const char* p, const char* end, std::uint64_t& digits) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      std::uint64_t bytes;
      std::memcpy(&bytes, p, 8);
      const int n = leading_digits(bytes);
      if (n == 0) return p;
      digits = digits * pow10_u64[n] + digits_value(bytes, n);
      p += n;
      if (n < 8) return p;
    }
  }
  while (p < end && is_digit(*p)) digits = digits * 10 + static_cast<unsigned>(*p++ - '0');
  return p;
}

}  // namespace

namespace detail {

const char* parse_plain_real(const char* p, const char* end, float& value) {
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  std::uint64_t digits = 0;  // wraps for more than 19 digits, which are refused below
  std::ptrdiff_t whole_count = 0;
  std::ptrdiff_t fraction_count = 0;
  bool read = false;
  if constexpr (std::endian::native == std::endian::little) {
    // The usual number, at most 7 digits before and 7 after the point, from two loads of
    // eight bytes that both lie within [p, end).
    if (end - p >= 16) {
      std::uint64_t bytes;
      std::memcpy(&bytes, p, 8);
      whole_count = leading_digits(bytes);
      if (whole_count < 8) {
        if (whole_count > 0) digits = digits_value(bytes, static_cast<int>(whole_count));
        const char* q = p + whole_count;
        if (*q == '.') {
          std::memcpy(&bytes, q + 1, 8);
          fraction_count = leading_digits(bytes);
          if (fraction_count > 0 && fraction_count < 8) {
            digits = digits * pow10_u64[fraction_count] +
                     digits_value(bytes, static_cast<int>(fraction_count));
          }
          q += 1 + fraction_count;
          read = fraction_count < 8;
        } else {
          read = true;
        }
        if (read) p = q;  // else read again from the start below
      }
    }
  }
  if (!read) {
    digits = 0;
    const char* const start = p;
    p = read_digit_run(p, end, digits);
    whole_count = p - start;
    fraction_count = 0;
    if (p < end && *p == '.') {
      const char* const fraction = ++p;
      p = read_digit_run(p, end, digits);
      fraction_count = p - fraction;
    }
  }
  const auto count = whole_count + fraction_count;
  if (count == 0 || count > max_plain_digits || digits > max_exact_integer) return nullptr;
  if (!plain_decimal_value(negative, digits, static_cast<int>(fraction_count), value)) {
    return nullptr;
  }
  return p;
}

}  // namespace detail

namespace {

// Checks the number grammar [sign] (digits [. [digits]] | . digits) [(e|E|d|D) [sign] digits]
// and writes the form from_chars takes: no leading '+', exponent letter 'e'.
bool normalise_real(std::string_view token, std::string& out) {
  std::size_t i = 0;
  out.clear();
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    if (token[i] == '-') out += '-';
    ++i;
  }
  std::size_t mantissa_digits = 0;
  while (i < token.size() && is_digit(token[i])) out += token[i++], ++mantissa_digits;
  if (i < token.size() && token[i] == '.') {
    out += token[i++];
    while (i < token.size() && is_digit(token[i])) out += token[i++], ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i == token.size()) return true;
  const char mark = lower(token[i]);
  if (mark != 'e' && mark != 'd') return false;
  out += 'e';
  ++i;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) out += token[i++];
  std::size_t exponent_digits = 0;
  while (i < token.size() && is_digit(token[i])) out += token[i++], ++exponent_digits;
  return exponent_digits > 0 && i == token.size();
}

}  // namespace

namespace detail {

read_status parse_integer(std::string_view token, std::int32_t& value) {
  std::size_t start = 0;
  if (!token.empty() && token[0] == '+') start = 1;
  if (start == token.size()) return read_status::not_a_number;
  const char* first = token.data() + start;
  const char* last = token.data() + token.size();
  if (*first == '-' && start == 1) return read_status::not_a_number;  // "+-5"
  std::int32_t parsed = 0;
  const auto [ptr, ec] = std::from_chars(first, last, parsed);
  if (ptr != last) {
    // Every byte must be a digit (after one sign); "12.0" and "1e3" are not integers.
    return read_status::not_a_number;
  }
  if (ec == std::errc::result_out_of_range) return read_status::out_of_range;
  if (ec != std::errc{}) return read_status::not_a_number;
  value = parsed;
  return read_status::ok;
}

read_status parse_real(std::string_view token, dialect kind, float& value) {
  if (token.empty()) return read_status::not_a_number;
  const char* const token_end = token.data() + token.size();
  if (parse_plain_real(token.data(), token_end, value) == token_end) return read_status::ok;
  const char first = token[0];
  if (is_digit(first) || first == '.' ||
      (first == '-' && token.size() > 1 && (is_digit(token[1]) || token[1] == '.'))) {
    // A number beyond the fast path (more digits, or a near-halfway value) that
    // from_chars takes whole.
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc{} && ptr == token.data() + token.size()) return read_status::ok;
  }
  std::string normal;
  if (!normalise_real(token, normal)) {
    if (kind == dialect::data) {
      std::string_view word = token;
      bool negative = false;
      if (word[0] == '+' || word[0] == '-') {
        negative = word[0] == '-';
        word.remove_prefix(1);
      }
      if (equals_ignoring_case(word, "nan")) {
        value = negative ? -std::numeric_limits<float>::quiet_NaN()
                         : std::numeric_limits<float>::quiet_NaN();
        return read_status::ok;
      }
      if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
        value = negative ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::infinity();
        return read_status::ok;
      }
    }
    return read_status::not_a_number;
  }
  const auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (ec == std::errc{} && ptr == normal.data() + normal.size()) return read_status::ok;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range: strtof gives the infinity of the sign, or below it the
    // correctly rounded subnormal or a zero of the sign. No locale is ever set, so
    // its decimal point is '.'.
    value = std::strtof(normal.c_str(), nullptr);
    return read_status::ok;
  }
  return read_status::not_a_number;
}

}  // namespace detail

namespace {

// read_line_reals, with `recent` (when not null) holding the plain decimal last
// read as each value i < recent_count: the same text at its place is that value.
template <class Recent>
line_values read_line_values(const char* p, const char* end, float* values, int n, Recent* recent,
                             int recent_count) {
  p = skip_blanks(p, end);
  if (p == end) return line_values::blank;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      // The previous value ended at a blank, a tab, a comma or the line's end. One comma
      // may stand among the blanks. The line's end there (the values go on on the next
      // line) or a second comma leaves an empty token, which is no number.
      p = skip_blanks(p, end);
      if (p < end && *p == ',') p = skip_blanks(p + 1, end);
    }
    Recent* const held = recent != nullptr && i < recent_count ? &recent[i] : nullptr;
    if (held != nullptr && held->size > 0 && held->starts(p, end)) {
      const char* after = p + held->size;
      if (after == end || ends_token(*after, dialect::data)) {
        values[i] = held->value;
        p = after;
        continue;
      }
    }
    const char* stop = detail::parse_plain_real(p, end, values[i]);
    if (stop == nullptr || (stop != end && !ends_token(*stop, dialect::data))) {
      // Not plain (an exponent, NaN, a near-halfway value), or a leading comma.
      stop = p;
      while (stop < end && !ends_token(*stop, dialect::data)) ++stop;
      const std::string_view token(p, static_cast<std::size_t>(stop - p));
      if (detail::parse_real(token, dialect::data, values[i]) != read_status::ok) {
        return line_values::other;
      }
    } else if (held != nullptr) {
      held->hold(p, static_cast<std::size_t>(stop - p), values[i]);
    }
    p = stop;
  }
  return line_values::read;
}

// No values held.
struct no_recent {
  std::uint8_t size = 0;
  float value = 0;
  bool starts(const char*, const char*) const { return false; }
  void hold(const char*, std::size_t, float) {}
};

}  // namespace

line_values read_line_reals(const char* p, const char* end, float* values, int n) {
  return read_line_values<no_recent>(p, end, values, n, nullptr, 0);
}

void fit_name(std::string& name) {
  if (name.size() > max_name_length) name.resize(max_name_length);
  while (!name.empty() && name.back() == ' ') name.pop_back();
}

namespace {

// The name at the start of `text`: quoted with ' or " (a doubled quote stands
// for one), or up to the first blank, tab, comma or slash. `found` is the text
// to report on failure.
read_status parse_name(std::string_view text, std::string& name, std::string_view& found,
                       name_reading& how) {
  name.clear();
  how = {};
  how.text = text;
  const char quote = text[0];
  how.quoted = quote == '\'' || quote == '"';
  if (quote == '\'' || quote == '"') {
    std::size_t i = 1;
    for (;;) {
      if (i >= text.size()) {
        found = text;
        return read_status::open_quote;
      }
      if (text[i] == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote) {
          name += quote;
          i += 2;
          continue;
        }
        break;
      }
      if (text[i] == '\0') {
        found = text.substr(0, i + 1);
        return read_status::nul_in_name;
      }
      name += text[i++];
    }
  } else {
    std::size_t i = 0;
    while (i < text.size() && !ends_token(text[i], dialect::params)) {
      if (text[i] == '\0') {
        found = text.substr(0, i + 1);
        return read_status::nul_in_name;
      }
      ++i;
    }
    name.assign(text.substr(0, i));
    how.ended_by = i < text.size() ? text[i] : '\0';
  }
  how.cut = name.size() > max_name_length;
  fit_name(name);
  return read_status::ok;
}

}  // namespace

bool free_format_reader::fetch_line(std::string_view& line) {
  // Within a read, a line delivered in pieces goes on with its next piece.
  if (!read_starting_ && lines_.next_piece(line)) return true;
  read_starting_ = false;
  if (!lines_.next_line(line)) return false;
  if (!bom_checked_) {
    bom_checked_ = true;
    if (kind_ == dialect::params && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  }
  return true;
}

read_result free_format_reader::find_value(bool first_of_read, std::string_view& text,
                                           bool& comma_pending) {
  if (first_of_read) start_read();
  for (;;) {
    std::size_t i = 0;
    while (i < rest_.size() && is_blank(rest_[i])) ++i;
    rest_.remove_prefix(i);
    if (rest_.empty()) {
      // The read goes on with the next line; a blank line contributes nothing.
      if (!fetch_line(rest_)) return {read_status::end_of_file, {}, lines_.line_number(), 0};
      continue;
    }
    const char c = rest_[0];
    if (c == ',' || (c == '/' && kind_ == dialect::params)) {
      if (kind_ == dialect::params && first_of_read) {
        return {read_status::no_value, rest_.substr(0, 1), lines_.line_number(), 0};
      }
      if (c == '/' || comma_pending) {
        return {read_status::not_a_number, rest_.substr(0, 1), lines_.line_number(), 0};
      }
      comma_pending = true;
      rest_.remove_prefix(1);
      continue;
    }
    text = rest_;
    return {};
  }
}

read_result free_format_reader::read_token(std::string_view& token) {
  std::string_view text;
  bool comma_pending = true;
  const read_result result = find_value(true, text, comma_pending);
  if (!result.ok()) return result;
  std::size_t length = 0;
  while (length < text.size() && !ends_token(text[length], kind_)) ++length;
  token = text.substr(0, length);
  rest_ = {};
  if (length == text.size() && lines_.line_continues()) {
    // A value longer than the line reader's buffer, cut at its end.
    return {read_status::not_a_number, token, lines_.line_number(), 0};
  }
  return {read_status::ok, {}, lines_.line_number(), 1};
}

namespace {

read_result token_result(read_status status, std::string_view token, std::int64_t line) {
  if (status != read_status::ok) return {status, token, line, 0};
  return {read_status::ok, {}, line, 1};
}

}  // namespace

read_result free_format_reader::read_integer(std::int32_t& value) {
  std::string_view token;
  const read_result found = read_token(token);
  if (!found.ok()) return found;
  return token_result(detail::parse_integer(token, value), token, found.line);
}

read_result free_format_reader::read_real(float& value) {
  std::string_view token;
  const read_result found = read_token(token);
  if (!found.ok()) return found;
  return token_result(detail::parse_real(token, kind_, value), token, found.line);
}

read_result free_format_reader::read_name(std::string& value, name_reading* how) {
  std::string_view text;
  bool comma_pending = true;
  const read_result result = find_value(true, text, comma_pending);
  if (!result.ok()) return result;
  const std::int64_t line = lines_.line_number();
  std::string_view found;
  name_reading reading;
  const read_status status = parse_name(text, value, found, reading);
  if (how != nullptr) *how = reading;
  rest_ = {};
  return token_result(status, found, line);
}

void free_format_reader::recent_value::hold(const char* p, std::size_t bytes, float v) {
  size = bytes <= sizeof text ? static_cast<std::uint8_t>(bytes) : 0;
  std::memset(text, 0, sizeof text);
  std::memcpy(text, p, size);
  // The low `count` bytes of a word, for count 0 to 8.
  const auto low_bytes = [](std::size_t count) {
    return count >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
  };
  mask[0] = low_bytes(size);
  mask[1] = size > 8 ? low_bytes(size - 8u) : 0;
  value = v;
}

bool free_format_reader::recent_value::starts(const char* p, const char* end) const {
  if (end - p < size) return false;
  if constexpr (std::endian::native == std::endian::little) {
    if (end - p >= 16) {
      std::uint64_t at[2];
      std::uint64_t held[2];
      std::memcpy(at, p, 16);
      std::memcpy(held, text, 16);
      return (((at[0] ^ held[0]) & mask[0]) | ((at[1] ^ held[1]) & mask[1])) == 0;
    }
  }
  return std::memcmp(p, text, size) == 0;
}

read_result free_format_reader::read_reals(float* values, int n) {
  bool comma_pending = true;
  start_read();
  if (kind_ == dialect::data) {
    // The usual data line: every value on the next line, which is whole. Anything
    // else is read again from the line's start below.
    std::string_view line;
    if (!fetch_line(line)) return {read_status::end_of_file, {}, lines_.line_number(), 0};
    if (fixed_.values() != n) fixed_ = fixed_line_reals(n);
    const char* const end = line.data() + line.size();
    // Its layout first (lines in fixed columns), then the values one by one.
    const auto whole_line = [&] {
      if (lines_.line_continues()) return false;
      if (fixed_.read_fixed_layout(line.data(), end, values)) return true;
      if (read_line_values(line.data(), end, values, n, recent_.data(),
                           static_cast<int>(recent_.size())) != line_values::read) {
        return false;
      }
      fixed_.read_elsewhere(line.data(), end, values);
      return true;
    };
    if (whole_line()) {
      read_result result{read_status::ok, {}, lines_.line_number(), n};
      result.first_line = lines_.line_number();
      result.first_line_values = n;
      return result;
    }
    rest_ = line;
  }
  std::int64_t first_line = 0;
  int first_line_values = n;  // until a value is found on a later line
  const auto outcome = [&](read_status status, std::string_view found, int values_read) {
    read_result result{status, found, lines_.line_number(), values_read};
    result.first_line = first_line;
    result.first_line_values = first_line_values < values_read ? first_line_values : values_read;
    return result;
  };
  for (int i = 0; i < n; ++i) {
    // Most values are plain decimals separated by blanks within the current line;
    // find_value handles commas and its own errors.
    const char* p = rest_.data();
    const char* end = p + rest_.size();
    for (;;) {
      p = skip_blanks(p, end);
      if (p < end) break;
      // The read goes on with the next line (or piece of this one); a blank line
      // contributes nothing.
      const std::int64_t line_before = lines_.line_number();
      std::string_view line;
      if (!fetch_line(line)) {
        if (i > 0 && first_line_values == n) first_line_values = i;
        rest_ = {};
        return outcome(read_status::end_of_file, {}, i);
      }
      if (i > 0 && first_line_values == n && lines_.line_number() != line_before) {
        first_line_values = i;
      }
      p = line.data();
      end = p + line.size();
    }
    if (p == end || *p == ',' || (*p == '/' && kind_ == dialect::params)) {
      rest_ = {p, static_cast<std::size_t>(end - p)};
      std::string_view text;
      const std::int64_t line_before = lines_.line_number();
      read_result result = find_value(false, text, comma_pending);
      if (i > 0 && first_line_values == n && lines_.line_number() != line_before) {
        first_line_values = i;
      }
      if (!result.ok()) {
        rest_ = {};
        result.values_read = i;
        result.first_line = first_line;
        result.first_line_values = i < first_line_values ? i : first_line_values;
        return result;
      }
      p = text.data();
      end = p + text.size();
    }
    if (i == 0) first_line = lines_.line_number();
    float value = 0;
    // A plain decimal ends where its token does: at a blank, tab, comma (or slash
    // in input.txt), or at the end of a line that does not go on.
    const auto ends_plain = [&](const char* at) {
      return at == end ? !lines_.line_continues() : ends_token(*at, kind_);
    };
    recent_value* const recent =
        i < static_cast<int>(recent_.size()) ? &recent_[static_cast<std::size_t>(i)] : nullptr;
    if (recent != nullptr && recent->size > 0 && recent->starts(p, end) &&
        ends_plain(p + recent->size)) {
      // The text of the value last read here: the same value.
      values[i] = recent->value;
      rest_ = {p + recent->size, static_cast<std::size_t>(end - p - recent->size)};
      comma_pending = false;
      continue;
    }
    const char* stop = detail::parse_plain_real(p, end, value);
    if (stop != nullptr && ends_plain(stop)) {
      if (recent != nullptr) recent->hold(p, static_cast<std::size_t>(stop - p), value);
    } else {
      stop = p;
      while (stop < end && !ends_token(*stop, kind_)) ++stop;
      const std::string_view token(p, static_cast<std::size_t>(stop - p));
      // A value that runs to the end of a piece of a longer line is longer than
      // the line reader's buffer, cut there: no number.
      const read_status status = stop == end && lines_.line_continues()
                                     ? read_status::not_a_number
                                     : detail::parse_real(token, kind_, value);
      if (status != read_status::ok) {
        rest_ = {};
        return outcome(status, token, i);
      }
    }
    values[i] = value;
    rest_ = {stop, static_cast<std::size_t>(end - stop)};
    comma_pending = false;
  }
  rest_ = {};
  return outcome(read_status::ok, {}, n);
}

bool free_format_reader::skip_lines(std::int64_t n) {
  start_read();
  std::string_view line;
  for (std::int64_t i = 0; i < n; ++i) {
    if (!lines_.next_line(line)) return false;
  }
  return true;
}

}  // namespace tjmap
