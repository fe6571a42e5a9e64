// The free-format reader: each case is a file's bytes, a sequence of reads and
// what they give, written out as text so that a row reads like a sentence.
#include "textin/free_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {
namespace {

// Gives the spelling that run_reads puts in front of a failure, so the words here and in the
// expected strings must match exactly. The switch has no default, which lets a compiler warn about
// an enumerator that has no case.
const char* status_name(read_status status) {
  switch (status) {
    case read_status::ok:
      return "ok";
    case read_status::no_value:
      return "no_value";
    case read_status::not_a_number:
      return "not_a_number";
    case read_status::out_of_range:
      return "out_of_range";
    case read_status::open_quote:
      return "open_quote";
    case read_status::nul_in_name:
      return "nul_in_name";
    case read_status::end_of_file:
      return "end_of_file";
  }
  return "?";
}

// Nine significant digits are enough to tell any two finite floats apart, so comparing the text
// compares the value: 0.1 shows as 0.100000001, the float nearest to it. The sign of zero survives
// too, which lets a row expect -0.
std::string show(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// Runs the reads named by `ops` (one letter each: i integer, f real, n name,
// 5 five reals, t ten reals) and renders their results as "value value | ...",
// stopping at the first failure, shown as "<status> <found> @<line>".
std::string run_reads(dialect kind, const std::string& bytes, const std::string& ops) {
  testing::temp_dir dir;
  dir.write("data", bytes);
  line_reader lines((dir / "data").string(), line_reader::open_mode::existing, 64);
  free_format_reader reader(lines, kind);
  std::string out;
  for (const char op : ops) {
    // The separator goes in before the read, so a failure after a good read still follows it, as
    // in 1 2 3 4 5 | not_a_number "x" @4.
    if (!out.empty()) out += " | ";
    read_result result;
    std::string shown;
    if (op == 'i') {
      std::int32_t value = 0;
      result = reader.read_integer(value);
      shown = std::to_string(value);
    } else if (op == 'f') {
      float value = 0;
      result = reader.read_real(value);
      shown = show(value);
    } else if (op == 'n') {
      std::string value;
      result = reader.read_name(value);
      shown = "[" + value + "]";
    } else {
      // Any letter other than i, f, n or 5 reads ten reals, so a new kind of read needs its own
      // branch above.
      const int n = op == '5' ? 5 : 10;
      std::vector<float> values(static_cast<std::size_t>(n));
      result = reader.read_reals(values.data(), n);
      for (int i = 0; i < n; ++i)
        shown += (i ? " " : "") + show(values[static_cast<std::size_t>(i)]);
    }
    if (!result.ok()) {
      // Whatever the failed read may have stored is dropped. The text and line come from the read
      // result, so the rows also pin down which bytes are blamed and where.
      return out + status_name(result.status) + " \"" + std::string(result.found) + "\" @" +
             std::to_string(result.line);
    }
    out += shown;
  }
  return out;
}

// One row of the table. The fields bytes and expected are std::string because some rows hold a NUL
// byte, and such a row must pass its length: "1 2\0 3 4 5\n" is 11 bytes, and without the count it
// would end after the 2.
struct reader_case {
  const char* behaviour;
  dialect kind;
  std::string bytes;
  const char* ops;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// reader_case. Without it a failing test would print its parameter as raw bytes.
void PrintTo(const reader_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class free_format_reads : public ::testing::TestWithParam<reader_case> {};

TEST_P(free_format_reads, give_the_expected_values) {
  const reader_case& c = GetParam();
  EXPECT_EQ(run_reads(c.kind, c.bytes, c.ops), c.expected) << c.behaviour;
}

// The dialect changes what the same bytes mean: nan is a value under D but not_a_number under P,
// and a slash ends a value under P while D rejects it where a value is due.
constexpr dialect P = dialect::params;
constexpr dialect D = dialect::data;

const reader_case reader_cases[] = {
    // Values across lines.
    {"each read starts on a new line and skips the rest", D, "1 2 3 4 5 6 7\n8 9 10 11 12\n", "55",
     "1 2 3 4 5 | 8 9 10 11 12"},
    {"a short line continues on the next", D, "1 2 3\n4 5\n6 7 8 9 10\n", "55",
     "1 2 3 4 5 | 6 7 8 9 10"},
    {"blank lines contribute nothing", D, "\n  \n1 2\n\n3 4 5\n", "5", "1 2 3 4 5"},
    {"tabs and commas separate", D, "1\t2,3 , 4 ,5\n", "5", "1 2 3 4 5"},
    {"a comma at the end of a line separates like a blank", D, "1,2,3,\n4,5\n", "5", "1 2 3 4 5"},
    {"a comma may open a continuation line", D, "1 2 3\n,4 5\n", "5", "1 2 3 4 5"},
    {"text after the last value is skipped", D, "1 2 3 4 5 abc / ,,\n6 7 8 9 10\n", "55",
     "1 2 3 4 5 | 6 7 8 9 10"},
    {"ten values, the rest of the line ignored", D, "1 2 3 4 5 6 7 8 9 10 11 12\n", "t",
     "1 2 3 4 5 6 7 8 9 10"},
    // Line ends.
    {"CR LF line ends read like LF", D, "1 2 3 4 5\r\n6 7 8 9 10\r\n", "55",
     "1 2 3 4 5 | 6 7 8 9 10"},
    {"a CR as the last byte ends the line", D, "1 2 3 4 5\r", "5", "1 2 3 4 5"},
    {"a last line without line feed is read", D, "1 2 3 4 5", "5", "1 2 3 4 5"},
    {"a CR inside a line is an ordinary byte", D, "1 2\r3 4 5\n", "5", "not_a_number \"2\r3\" @1"},
    // Number forms.
    {"decimal, exponent and signed forms", D, "5. .5 -0.0 +2 1.5e2\n2d1 -3D-1 1E+1 7 8\n", "55",
     "5 0.5 -0 2 150 | 20 -0.300000012 10 7 8"},
    {"NaN and infinities in data files, any case and sign", D, "nan -NaN Inf -infinity +INF\n", "5",
     "nan -nan inf -inf inf"},
    {"values beyond the float range become infinities", D, "1e39 -1e39 3.5e38 1e-46 -1e-50\n", "5",
     "inf -inf inf 0 -0"},
    {"a subnormal keeps its value", D, "1e-40 0 0 0 0\n", "5", "9.9999461e-41 0 0 0 0"},
    {"correct rounding to float", D, "0.1 16777217 3.4028235e38 1.00000006 0\n", "5",
     "0.100000001 16777216 3.40282347e+38 1.00000012 0"},
    // Errors in data files.
    {"a value is the whole token", D, "1 2 1.5x 4 5\n", "5", "not_a_number \"1.5x\" @1"},
    {"letters are not a number", D, "1 2 abc 4 5\n", "5", "not_a_number \"abc\" @1"},
    {"nan with a payload is not a number", D, "nan(1) 2 3 4 5\n", "5",
     "not_a_number \"nan(1)\" @1"},
    {"a slash is not a number", D, "1 2 / 4 5\n", "5", "not_a_number \"/\" @1"},
    {"two commas leave no value", D, "1,,3 4 5\n", "5", "not_a_number \",\" @1"},
    {"a comma before the first value", D, ",1 2 3 4 5\n", "5", "not_a_number \",\" @1"},
    {"a comma ending one line and opening the next", D, "1 2,\n,3 4 5\n", "5",
     "not_a_number \",\" @2"},
    {"an exponent needs digits", D, "1e 2 3 4 5\n", "5", "not_a_number \"1e\" @1"},
    {"a lone point is not a number", D, ". 2 3 4 5\n", "5", "not_a_number \".\" @1"},
    {"hexadecimal is not a number", D, "0x10 2 3 4 5\n", "5", "not_a_number \"0x10\" @1"},
    {"a NUL byte is not a number", D, std::string("1 2\0 3 4 5\n", 11), "5",
     std::string("not_a_number \"2\0\" @1", 20)},
    {"the end of the file before the fifth value", D, "1 2 3\n4\n", "5", "end_of_file \"\" @2"},
    {"the end of an empty file", D, "", "5", "end_of_file \"\" @0"},
    {"the error line is the line of the bad value", D, "1 2 3 4 5\n\n1 2\n3 x 5\n", "55",
     "1 2 3 4 5 | not_a_number \"x\" @4"},
    // input.txt: integers, reals, names.
    {"an integer with a remark", P, "3000 rows\n", "i", "3000"},
    {"a slash ends a value", P, "3000/ rows\n", "i", "3000"},
    {"a signed integer", P, "+12\n-7\n", "ii", "12 | -7"},
    {"32-bit limits", P, "2147483647\n-2147483648\n", "ii", "2147483647 | -2147483648"},
    {"an integer too large for 32 bits", P, "2147483648\n", "i", "out_of_range \"2147483648\" @1"},
    {"a decimal point in an integer", P, "2.0\n", "i", "not_a_number \"2.0\" @1"},
    {"an exponent in an integer", P, "1e3\n", "i", "not_a_number \"1e3\" @1"},
    {"a real field takes an integer", P, "2\n", "f", "2"},
    {"NaN is letters in input.txt", P, "nan\n", "f", "not_a_number \"nan\" @1"},
    {"Inf is letters in input.txt", P, "inf\n", "f", "not_a_number \"inf\" @1"},
    {"a comma where the value should begin", P, " , 5\n", "i", "no_value \",\" @1"},
    {"a slash where the value should begin", P, "/ 5\n", "i", "no_value \"/\" @1"},
    {"blank lines between values change nothing", P, "\n1\n\n   \n2.5\n", "if", "1 | 2.5"},
    {"a byte-order mark at the start is skipped", P, "\xEF\xBB\xBFscan\n7\n", "ni", "[scan] | 7"},
    {"CR LF in input.txt", P, "scan\r\n7\r\n", "ni", "[scan] | 7"},
    {"an unquoted name stops at a blank", P, "my scan\n", "n", "[my]"},
    {"an unquoted name stops at a slash", P, "maps/scan\n", "n", "[maps]"},
    {"an unquoted name stops at a comma", P, "scan,x\n", "n", "[scan]"},
    {"a quoted name keeps blanks, commas and slashes", P, "'maps/my scan, v2' remark\n", "n",
     "[maps/my scan, v2]"},
    {"a double-quoted name", P, "\"a b\"\n", "n", "[a b]"},
    {"a doubled quote stands for one", P, "'it''s'\n\"say \"\"hi\"\"\"\n", "nn",
     "[it's] | [say \"hi\"]"},
    {"the other quote is an ordinary byte", P, "'a\"b'\n", "n", "[a\"b]"},
    {"an empty pair of quotes", P, "''\n", "n", "[]"},
    {"trailing blanks of a name are not kept", P, "'scan   '\n", "n", "[scan]"},
    {"a quote left open", P, "'scan\nmore'\n", "n", "open_quote \"'scan\" @1"},
    {"a NUL byte in a name", P, std::string("sc\0an\n", 6), "n",
     std::string("nul_in_name \"sc\0\" @1", 20)},
    {"end of input.txt before the value", P, "\n\n", "i", "end_of_file \"\" @2"},
    // A value whose text was read in the same place of the read before is not
    // parsed again: the same text only, ended as a token ends.
    {"the same text read again, then longer, shorter or with an exponent", D,
     "1.5 2.25 3 4 5\n1.5 2.25 3 4 5\n1.55 2.2 3.0 4 5\n1.5e1 -2.25 3. 4,5\n1.5 2.25 3 4 5", "5555",
     "1.5 2.25 3 4 5 | 1.5 2.25 3 4 5 | 1.54999995 2.20000005 3 4 5 | 15 -2.25 3 4 5"},
    {"-0 after 0, and a value over two lines", D, "0 0 0 0 0\n-0 0 0\n0 0\n", "55",
     "0 0 0 0 0 | -0 0 0 0 0"},
    {"values longer than 16 bytes read again", D,
     "1.00000000000000000 12345678.123456789 3 4 5\n1.00000000000000000 12345678.123456789 3 4 "
     "5\n",
     "55", "1 12345678 3 4 5 | 1 12345678 3 4 5"},
};

// Tests are numbered by table position from 0, so inserting a row shifts the numbers of those
// after it; the behaviour text identifies a row regardless.
INSTANTIATE_TEST_SUITE_P(cases, free_format_reads, ::testing::ValuesIn(reader_cases));

// A name that is too long is cut without an error. The quotes in the first check hold 82 bytes, 81
// of a and one b, of which 80 come back; the 79 bytes of c are under the limit and end at the
// blank.
TEST(free_format_names, keep_their_first_80_bytes) {
  const std::string long_name(81, 'a');
  EXPECT_EQ(run_reads(P, "'" + long_name + "b'\n", "n"), "[" + std::string(80, 'a') + "]");
  EXPECT_EQ(run_reads(P, std::string(79, 'c') + " d\n", "n"), "[" + std::string(79, 'c') + "]");
  // A blank at byte 80 is cut with what follows and then trimmed.
  EXPECT_EQ(run_reads(P, "'" + std::string(79, 'e') + "  f'\n", "n"),
            "[" + std::string(79, 'e') + "]");
}

// The first line is 100009 bytes with its values at the very end, so they are found only if the
// reader gets past all the blanks. The second read checks that the next line is then picked up at
// its start.
TEST(free_format_lines, longer_than_the_buffer_are_read_whole) {
  std::string line(100000, ' ');
  line += "1 2 3 4 5";
  EXPECT_EQ(run_reads(D, line + "\n6 7 8 9 10\n", "55"), "1 2 3 4 5 | 6 7 8 9 10");
}

// run_reads reads with the smallest buffer, 256 bytes: longer lines come in
// pieces, and the reads go on over them as over one line.
TEST(free_format_lines, in_pieces_read_as_one_stream_of_numbers) {
  const std::string gap(300, ' ');
  const std::string junk(5000, 'x');
  // Values far apart on one line, then the rest of the line (a value of 5000
  // bytes among it) passed over.
  EXPECT_EQ(
      run_reads(D, "1" + gap + "2" + gap + "3" + gap + "4" + gap + "5 " + junk + " 9\n6 7 8 9 10\n",
                "55"),
      "1 2 3 4 5 | 6 7 8 9 10");
  // A row short of values goes on with the next line after a long one.
  EXPECT_EQ(run_reads(D, "1 2" + gap + gap + "3\n4 5\n6 7 8 9 10\n", "55"),
            "1 2 3 4 5 | 6 7 8 9 10");
  // Errors after a long line name their own line.
  EXPECT_EQ(run_reads(D, gap + gap + "1 2 3 4 5\n6 7 x\n", "55"),
            "1 2 3 4 5 | not_a_number \"x\" @2");
  // Commas across a piece boundary: one between values is fine, two are not.
  EXPECT_EQ(run_reads(D, "1" + gap + "," + gap + "2 3 4 5\n", "5"), "1 2 3 4 5");
  EXPECT_EQ(run_reads(D, "1," + gap + gap + ",2 3 4 5\n", "5"), "not_a_number \",\" @1");
  // The header of input.txt's kind of line: a name after a long run of blanks.
  EXPECT_EQ(run_reads(P, gap + gap + "scan 1\n", "n"), "[scan]");
}

TEST(free_format_lines, a_value_longer_than_half_the_buffer_is_no_number) {
  // Read whole it would be 1e-300 (0 as a float); cut at the buffer's end it
  // could only be read wrong, so it is refused.
  const std::string long_value = "0." + std::string(300, '0') + "1";
  const std::string read = run_reads(D, "1 2 " + long_value + " 4 5\n", "5");
  EXPECT_EQ(read.substr(0, 15), "not_a_number \"0") << read;
  EXPECT_EQ(read.substr(read.size() - 3), " @1") << read;
  EXPECT_EQ(run_reads(P, long_value + "\n", "f").substr(0, 15), "not_a_number \"0");
  // Just within half the buffer it is read.
  EXPECT_EQ(run_reads(D, "1 2 0." + std::string(100, '0') + "1 4 5\n", "5"), "1 2 0 4 5");
}

// The token is 5008 bytes long. Its 1 stands at decimal place 5001, so the exponent 5001 brings
// the value back to 1; losing either the last digit or the exponent would give 0.
TEST(free_format_tokens, a_long_number_is_read_whole) {
  const std::string digits = "0." + std::string(5000, '0') + "1e5001";
  float value = 0;
  ASSERT_EQ(detail::parse_real(digits, dialect::data, value), read_status::ok);
  EXPECT_FLOAT_EQ(value, 1.0f);
}

// The whole token has to be one optional sign and then digits. "5-" fails on its tail and " 5" on
// its leading blank, so parse_integer skips no blanks itself.
TEST(free_format_tokens, parse_integer_rejects_signs_without_digits) {
  std::int32_t value = 0;
  for (const char* token : {"+", "-", "+-5", "--5", "5-", " 5"}) {
    EXPECT_EQ(detail::parse_integer(token, value), read_status::not_a_number) << token;
  }
}

}  // namespace
}  // namespace tjmap
