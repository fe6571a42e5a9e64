// The segment reader: rows of ten numbers after the header lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "segments/segment_file.hpp"
#include "support/temp_dir.hpp"
#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"

namespace tjmap {
namespace {

// Builds one line of consecutive integers, each followed by a blank: row_text(11, 3) gives "11 12
// 13 " and a newline. The tests' values are small whole numbers, which a float holds exactly, so
// they can be compared with EXPECT_EQ.
std::string row_text(std::int32_t first, std::int32_t count = 10) {
  std::string text;
  for (std::int32_t c = 0; c < count; ++c) text += std::to_string(first + c) + " ";
  return text + "\n";
}

// When the read throws, status and n_segments keep these defaults. A status of done therefore
// proves nothing by itself; a test must also look at the count or the error.
struct segment_read {
  segment_status status = segment_status::done;
  std::int32_t n_segments = -1;
  std::string error;  // after the file's name: ":LINE: PROBLEM" or ": PROBLEM"
};

class segment_reader : public ::testing::Test {
 protected:
  // A null content leaves the file absent and passes default counts. Otherwise the lines are
  // counted first, because the reader takes those counts as an argument.
  segment_read read(const std::string& name, const std::string* content) {
    if (content != nullptr) dir_.write(name, *content);
    const std::string path = (dir_ / name).string();
    file_counts counts;
    if (content != nullptr) counts = count_file(path, line_reader::open_mode::existing);
    segment_read out;
    // An impossible count, so that a reader returning without setting the count shows up as -1
    // instead of a plausible 0.
    table_.set_n_segments(-1);
    try {
      out.status = read_segment_file(path, counts, table_);
      out.n_segments = table_.n_segments();
    } catch (const io_error& error) {
      const std::string line = error.line() > 0 ? ":" + std::to_string(error.line()) : "";
      out.error = line + ": " + error.problem();
    }
    return out;
  }
  segment_read read(const std::string& content) { return read("seg_001.txt", &content); }

  testing::temp_dir dir_;
  segment_table table_;
};

TEST_F(segment_reader, reads_rows_after_the_header_in_file_order) {
  const segment_read out = read("# a\n# b\n" + row_text(1) + row_text(11) + row_text(21));
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(out.n_segments, 3);
  EXPECT_EQ(table_.row(1).column[0], 1.0f);
  // Rows count from 1 and columns from 0: row 2 holds 11 to 20, so column 6 is 17.
  EXPECT_EQ(table_.row(2).column[6], 17.0f);
  EXPECT_EQ(table_.row(3).column[9], 30.0f);
}

TEST_F(segment_reader, keeps_the_first_ten_of_twelve_numbers) {
  // The first line holds 1 to 12. If 11 and 12 were not dropped, row 2 would start with 11 instead
  // of 100.
  const segment_read out = read(row_text(1, 12) + row_text(100));
  EXPECT_EQ(out.n_segments, 2);
  EXPECT_EQ(table_.row(1).column[9], 10.0f);
  EXPECT_EQ(table_.row(2).column[0], 100.0f);
}

TEST_F(segment_reader, continues_a_short_row_on_the_next_line) {
  // Two lines make one row, so the last counted row runs into the end of the file.
  const segment_read out = read("1 2 3 4 5\n6 7 8 9 10\n");
  EXPECT_EQ(out.error,
            ":1: segment row 1 has 5 numbers on its line: every line after the header is one "
            "segment row of 10 numbers");
  // Row 1 was filled from both lines before the read failed, so a failed read can leave rows in
  // the table.
  EXPECT_EQ(table_.row(1).column[9], 10.0f);
}

TEST_F(segment_reader, fails_on_a_trailing_blank_line) {
  EXPECT_EQ(read("# h\n" + row_text(1) + "\n").error,
            ":3: blank line where segment row 2 belongs: every line after the header is one "
            "segment row of 10 numbers");
}

TEST_F(segment_reader, fails_on_a_header_line_among_the_rows) {
  // Only "#" lines ahead of the first row are header; a later one is read as a row and fails at
  // its first word.
  EXPECT_EQ(read(row_text(1) + "# late header\n" + row_text(1)).error,
            ":2: expected a number in segment row 2 (10 numbers), found \"#\"");
}

TEST_F(segment_reader, reads_nothing_from_a_header_only_file) {
  table_.hold(1);
  // A marker value: if it survives, the read stored nothing in row 1.
  table_.row(1).column[0] = 42.0f;
  const segment_read out = read("# a\n# b\n");
  EXPECT_EQ(out.n_segments, 0);
  EXPECT_EQ(out.error, "");
  EXPECT_EQ(table_.row(1).column[0], 42.0f);
}

TEST_F(segment_reader, creates_a_missing_file_empty) {
  // The fixture writes no file here, so the one found afterwards was made by the read itself.
  const segment_read out = read("missing_001.txt", nullptr);
  EXPECT_EQ(out.n_segments, 0);
  EXPECT_EQ(out.error, "");
  EXPECT_TRUE(dir_.exists("missing_001.txt"));
  EXPECT_EQ(dir_.read("missing_001.txt"), "");
}

TEST_F(segment_reader, reads_all_thirteen_rows) {
  std::string content;
  // Row i + 1 starts at 10 * i, so row 13 starts at 120.
  for (int i = 0; i < 13; ++i) content += row_text(10 * i);
  EXPECT_EQ(read(content).n_segments, 13);
  EXPECT_EQ(table_.row(13).column[0], 120.0f);
}

TEST_F(segment_reader, holds_exactly_the_limit) {
  std::string content;
  for (int i = 0; i < max_segments; ++i) content += row_text(i);
  const segment_read out = read(content);
  EXPECT_EQ(out.status, segment_status::done);
  // This check matters beside the status: after an error the status would still be done, but the
  // count would be -1.
  EXPECT_EQ(out.n_segments, max_segments);
}

TEST_F(segment_reader, refuses_more_rows_than_the_table_before_reading_any) {
  table_.hold(1);
  table_.row(1).column[0] = 42.0f;
  std::string content = "# h\n";
  // The <= writes one row more than the limit. The first row starts with 0, so storing it would
  // overwrite the 42 checked below.
  for (int i = 0; i <= max_segments; ++i) content += row_text(i);
  const segment_read out = read(content);
  EXPECT_EQ(out.status, segment_status::too_many_segments);
  EXPECT_EQ(table_.row(1).column[0], 42.0f);
}

// A blank line or a row short of ten numbers puts every later row out of step,
// and the read fails further on; the report names the first such line.
struct row_fault_case {
  const char* behaviour;
  std::string content;
  // The whole expected text in the form of segment_read::error, line number included.
  std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// row_fault_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const row_fault_case& c, std::ostream* out) {
  *out << c.behaviour;
}

// Only segment_reader derives from testing::Test; the interface adds just GetParam, so the read
// helper and the table are used unchanged.
class segment_row_faults : public segment_reader,
                           public ::testing::WithParamInterface<row_fault_case> {};

TEST_P(segment_row_faults, are_reported_at_their_line) {
  EXPECT_EQ(read(GetParam().content).error, GetParam().error);
}

// The ending shared by the blank-line and short-row messages; a case appends it to the part that
// varies.
const std::string rule = ": every line after the header is one segment row of 10 numbers";

INSTANTIATE_TEST_SUITE_P(
    cases, segment_row_faults,
    ::testing::Values(
        row_fault_case{"a blank line among the rows", row_text(1) + "\n" + row_text(11),
                       ":2: blank line where segment row 2 belongs" + rule},
        row_fault_case{"a line of blanks and tabs", "# h\n" + row_text(1) + " \t \n" + row_text(1),
                       ":3: blank line where segment row 2 belongs" + rule},
        row_fault_case{"a blank CR LF line", row_text(1) + "\r\n" + row_text(1),
                       ":2: blank line where segment row 2 belongs" + rule},
        row_fault_case{"nine numbers on every row, reported at the first",
                       row_text(1, 9) + row_text(1, 9) + row_text(1, 9) + row_text(1, 9),
                       ":1: segment row 1 has 9 numbers on its line" + rule},
        row_fault_case{"a short last row", row_text(1) + row_text(11, 3),
                       ":2: segment row 2 has 3 numbers on its line" + rule},
        row_fault_case{"one number on the last row", row_text(1) + "7\n",
                       ":2: segment row 2 has 1 number on its line" + rule},
        row_fault_case{"a blank line before a short row: the blank line comes first",
                       "\n" + row_text(1, 9) + row_text(1),
                       ":1: blank line where segment row 1 belongs" + rule},
        row_fault_case{"a split row before a \"#\" line: the split row comes first",
                       row_text(1, 5) + row_text(6, 5) + "# late\n" + row_text(1),
                       ":1: segment row 1 has 5 numbers on its line" + rule},
        row_fault_case{"letters in a full row are no row fault",
                       row_text(1) + "1 2 3 x 5 6 7 8 9 10\n",
                       ":2: expected a number in segment row 2 (10 numbers), found \"x\""}));

}  // namespace
}  // namespace tjmap
