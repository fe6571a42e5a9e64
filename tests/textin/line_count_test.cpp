// Line and header-line counts.
#include "textin/file_counts.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/temp_dir.hpp"
#include "textin/input_copy.hpp"
#include "textin/io_error.hpp"

namespace tjmap {
namespace {

struct count_case {
  const char* behaviour;
  std::string bytes;
  std::int64_t lines;
  std::int64_t header_lines;
};

void PrintTo(const count_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class line_counts : public ::testing::TestWithParam<count_case> {};

TEST_P(line_counts, match_the_file) {
  const count_case& c = GetParam();
  testing::temp_dir dir;
  dir.write("f", c.bytes);
  const std::string path = (dir / "f").string();
  const file_counts counts = count_file(path, line_reader::open_mode::existing);
  EXPECT_EQ(counts.lines, c.lines) << c.behaviour;
  EXPECT_EQ(counts.header_lines, c.header_lines) << c.behaviour;
  // The header alone, without counting the rest, gives the same header count.
  EXPECT_EQ(count_header_lines(path, line_reader::open_mode::existing), c.header_lines)
      << c.behaviour;
}

// These two strings straddle the limit: 100 x's put the # at byte 101, where it is not seen, and
// 99 put it at byte 100, the last one that counts.
const std::string hash_after_100 = std::string(100, 'x') + "#\n1 2 3\n";
const std::string hash_at_100 = std::string(99, 'x') + "#\n1 2 3\n";
// Longer than the reader's first buffer of 1 MiB.
const std::string long_lines =
    std::string((1 << 20) + 300, '#') + "\n" + std::string(200, 'y') + "\n";

// Text after the last line feed counts as a line, but an empty remainder does not: "#\n1 2" is 2
// lines, "\n" is 1 and an empty file is 0.
const count_case count_cases[] = {
    {"an empty file", "", 0, 0},
    {"five lines, all with #", "#\n# a\n b # c\n#\n##\n", 5, 5},
    {"a first line without #", "1 2 3\n# x\n", 2, 0},
    {"lines 1 to 3 with #, line 4 without, line 6 with", "#\n#\n#\n1\n2\n#\n", 6, 3},
    {"two # lines then an empty line", "#\n#\n\n", 3, 2},
    {"# only after the 100th byte", hash_after_100, 2, 0},
    {"# as the 100th byte", hash_at_100, 2, 1},
    {"a data line with # in the middle", "1 2 # 3\n4 5\n", 2, 1},
    {"a last line without a line feed counts", "#\n1 2", 2, 1},
    {"empty lines at the end count and are not headers", "#\n\n\n", 3, 1},
    {"CR LF lines", "#\r\n1\r\n", 2, 1},
    {"lines longer than the buffer", long_lines, 2, 1},
    {"a lone line feed", "\n", 1, 0},
};

INSTANTIATE_TEST_SUITE_P(cases, line_counts, ::testing::ValuesIn(count_cases));

// The order matters: once create_missing has made the file, opening it as existing would no longer
// throw. The check in between shows that the failed call left no file behind.
TEST(file_counts, a_missing_file_is_created_empty_only_when_asked) {
  testing::temp_dir dir;
  const std::string path = (dir / "missing_001.txt").string();
  EXPECT_THROW(count_file(path, line_reader::open_mode::existing), io_error);
  EXPECT_FALSE(dir.exists("missing_001.txt"));
  const file_counts counts = count_file(path, line_reader::open_mode::create_missing);
  EXPECT_EQ(counts.lines, 0);
  EXPECT_EQ(counts.header_lines, 0);
  EXPECT_TRUE(dir.exists("missing_001.txt"));
}

// Lines longer than the buffer come in pieces of at most the buffer's size that
// end after a blank, tab or comma where one stands in the buffer's second half;
// together they are the line, and they count as one line.
TEST(line_pieces, make_up_the_line_and_count_once) {
  constexpr std::size_t buffer = line_reader::min_buffer;
  std::string spaced;
  for (int i = 0; i < 200; ++i) spaced += "12.5 ";
  const std::string lines[] = {
      "",
      std::string(buffer - 1, 'a'),
      std::string(buffer, 'b'),
      std::string(buffer + 1, 'c'),
      spaced,
      std::string(3 * buffer + 7, 'd'),
      "1,2\t3 " + std::string(buffer, ' ') + "4",
      std::string(buffer - 1, 'e') + "\rf",  // a carriage return inside a line
  };
  for (const char* end : {"\n", "\r\n"}) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + end;
    testing::temp_dir dir;
    dir.write("f", bytes);
    line_reader file((dir / "f").string(), line_reader::open_mode::existing, buffer);
    std::string_view piece;
    std::int64_t number = 0;
    for (const std::string& line : lines) {
      ASSERT_TRUE(file.next_line(piece));
      EXPECT_EQ(file.line_number(), ++number);
      std::string whole(piece);
      while (file.line_continues()) {
        const std::string_view last = piece;
        EXPECT_LE(last.size(), buffer);
        // A separator in the piece's second half: the piece ends with one.
        const std::size_t separator = last.find_last_of(" \t,");
        if (separator != std::string_view::npos && separator >= buffer / 2) {
          EXPECT_EQ(separator, last.size() - 1) << "line " << number;
        }
        ASSERT_TRUE(file.next_piece(piece));
        whole += piece;
      }
      EXPECT_FALSE(file.next_piece(piece));
      EXPECT_EQ(whole, line) << "line " << number << ", line end "
                             << (end[0] == '\r' ? "CR LF" : "LF");
    }
    EXPECT_FALSE(file.next_line(piece));
    // Counting gives the same number of lines, from the start and after a
    // line read in part.
    line_reader count((dir / "f").string(), line_reader::open_mode::existing, buffer);
    EXPECT_EQ(count.count_remaining_lines(), number);
    line_reader partly((dir / "f").string(), line_reader::open_mode::existing, buffer);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(partly.next_line(piece));
    EXPECT_TRUE(partly.line_continues());
    partly.count_remaining_lines();
    EXPECT_EQ(partly.line_number(), number);
    // Reading lines without their pieces passes over the rest of each.
    line_reader skipping((dir / "f").string(), line_reader::open_mode::existing, buffer);
    std::int64_t skipped = 0;
    while (skipping.next_line(piece)) ++skipped;
    EXPECT_EQ(skipped, number);
  }
}

// A file that is not regular, read in an input_copies scope: copied once, up to
// the scope's limit, into its directory; every later opening reads the copy.
TEST(input_copies, read_a_device_once_within_their_limit) {
  const std::string what_too_long =
      "/dev/zero: not a regular file, and longer than the 1 MiB that are read of one (copy it to "
      "a regular file)";
  {
    const input_copies copies(std::int64_t{1} << 20);
    try {
      line_reader file("/dev/zero", line_reader::open_mode::existing);
      ADD_FAILURE() << "an endless device was read";
    } catch (const io_error& e) {
      EXPECT_EQ(std::string(e.what()), what_too_long);
    }
    EXPECT_THROW(count_file("/dev/zero", line_reader::open_mode::existing), io_error);
  }
  {
    const input_copies copies(std::int64_t{1} << 20, "/nonexistent-directory");
    try {
      line_reader file("/dev/null", line_reader::open_mode::existing);
      ADD_FAILURE() << "copied into a missing directory";
    } catch (const io_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "/dev/null: not a regular file, and no temporary file for its copy in "
                "/nonexistent-directory: No such file or directory");
    }
  }
  const auto head = [](const std::string& path) {
    line_reader file(path, line_reader::open_mode::existing);
    std::string_view line;
    std::string text;
    for (int i = 0; i < 5 && file.next_line(line); ++i) text += std::string(line) + "\n";
    return text;
  };
  testing::temp_dir dir;
  // A FIFO's bytes come from a writer once; in a scope the count and the reads
  // after it all see them.
  const std::string fifo = (dir / "f").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string bytes = "# h\n1 2\n3 4\n5";
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  });
  {
    const input_copies copies;
    const file_counts counts = count_file(fifo, line_reader::open_mode::existing);
    EXPECT_EQ(counts.lines, 4);
    EXPECT_EQ(counts.header_lines, 1);
    EXPECT_EQ(count_header_lines(fifo, line_reader::open_mode::existing), 1);
    EXPECT_EQ(head(fifo), "# h\n1 2\n3 4\n5\n");
    EXPECT_EQ(head(fifo), "# h\n1 2\n3 4\n5\n");
  }
  writer.join();
}

// Every line of `path` as a line_reader delivers it, each followed by "|".
std::string all_lines(const std::string& path) {
  line_reader file(path, line_reader::open_mode::existing);
  std::string_view line;
  std::string text;
  while (file.next_line(line)) text += std::string(line) + "|";
  return text;
}

// A small regular file counted in a scope is read once: the next reader of it
// in the scope takes the counted bytes (and delivers the lines a reader of the
// file delivers), the one after it reads the file again. Files too large for
// the buffer, counts outside a scope and all but the two latest files kept are
// read again at once.
TEST(input_copies, keep_a_counted_small_file_for_its_next_reading) {
  struct keep_case {
    const char* behaviour;
    std::string bytes;
  };
  const keep_case cases[] = {
      {"lines and a header", "# h\n1 2\n3 4\n"},
      {"a last line without a line feed", "# h\n1 2\n3 4"},
      {"carriage returns before line feeds and at the end", "a\r\nb\r\n\r\nc\r"},
      {"blank lines only", "\n\n\n"},
      {"one byte short of the buffer", std::string(line_reader::default_buffer - 2, 'x') + "\n"},
  };
  testing::temp_dir dir;
  const std::string path = (dir / "f").string();
  for (const keep_case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    dir.write("f", c.bytes);
    const std::string expected = all_lines(path);
    const input_copies copies;
    count_file(path, line_reader::open_mode::existing);
    dir.write("f", "changed\n");  // after the count: the next reading does not see it
    EXPECT_EQ(all_lines(path), expected);
    EXPECT_EQ(all_lines(path), "changed|");
  }
  {
    SCOPED_TRACE("as large as the buffer");
    dir.write("f", std::string(line_reader::default_buffer - 1, 'x') + "\n");
    const input_copies copies;
    count_file(path, line_reader::open_mode::existing);
    dir.write("f", "changed\n");
    EXPECT_EQ(all_lines(path), "changed|");
  }
  {
    SCOPED_TRACE("outside a scope");
    dir.write("f", "1 2\n");
    count_file(path, line_reader::open_mode::existing);
    dir.write("f", "changed\n");
    EXPECT_EQ(all_lines(path), "changed|");
  }
  {
    SCOPED_TRACE("the two latest kept");
    const input_copies copies;
    for (const char* name : {"a", "b", "c"}) {
      dir.write(name, std::string(name) + "\n");
      count_file((dir / name).string(), line_reader::open_mode::existing);
      dir.write(name, "changed\n");
    }
    EXPECT_EQ(all_lines((dir / "a").string()), "changed|");
    EXPECT_EQ(all_lines((dir / "b").string()), "b|");
    EXPECT_EQ(all_lines((dir / "c").string()), "c|");
  }
}

}  // namespace
}  // namespace tjmap
