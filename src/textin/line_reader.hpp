// Sequential reading of a text file by lines, from one buffer of fixed size
// filled by big read() calls. A line ends at a line feed; a carriage return just
// before the line feed, or as the very last byte of the file, belongs to the line
// end. A line longer than the buffer comes in pieces, so that no line, however
// long, is ever held whole: memory stays the buffer's whatever the input.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tjmap {

class line_reader {
 public:
  enum class open_mode {
    existing,        // the file must exist
    create_missing,  // a missing file is created empty
  };

  // The buffer's size, and so the longest piece of a line.
  static constexpr std::size_t default_buffer = std::size_t{1} << 20;
  // The smallest buffer. A piece fills at least half the buffer (so a header
  // line's first 100 bytes come in its first piece) and ends after a blank, tab
  // or comma, so that no value is cut, unless none stands in the buffer's second
  // half: only a value longer than half the buffer is cut.
  static constexpr std::size_t min_buffer = 256;

  // Opens `path`; throws io_error when it cannot be opened. While an
  // input_copies scope is active on the thread, a file that is not a regular
  // file is read from its copy (made at its first opening), and a regular file
  // whose whole bytes the scope keeps (keep_whole_file) is read from them.
  line_reader(std::string path, open_mode mode, std::size_t buffer = default_buffer);
  ~line_reader();
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;

  // The next line without its line end, or its first piece when the line is
  // longer than the buffer (line_continues() then says so); false at the end of
  // the file. Pieces of the current line not yet delivered are passed over. The
  // view stays valid until the next call. Throws io_error when a read fails.
  bool next_line(std::string_view& line);
  // Whether the line last delivered goes on in further pieces.
  bool line_continues() const { return continues_; }
  // The next piece of the current line (the last one without its line end);
  // false when the line has no more.
  bool next_piece(std::string_view& piece);

  // Counts the lines not yet delivered, reading to the end of the file. A last
  // line without a line feed counts when it holds at least one byte.
  std::int64_t count_remaining_lines();

  // At the end of the file: when the buffer holds the whole of a regular file
  // (smaller than the buffer), gives its bytes to the thread's input_copies
  // scope, for the next line_reader of the same path there. Nothing is read
  // afterwards.
  void keep_whole_file();

  // Lines delivered so far.
  std::int64_t line_number() const { return line_number_; }
  const std::string& path() const { return path_; }
  // Whether the file did not exist and was created empty (create_missing).
  bool created() const { return created_; }

 private:
  void read_copy(int copy);  // reads a copy of its own descriptor, at offsets
  bool fill();               // reads more bytes after end_; false at the end of the file
  // The bytes from begin_ to the next line end, or a piece of them.
  bool take(std::string_view& out);

  std::string path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;  // first byte not yet delivered
  std::size_t end_ = 0;    // one past the last byte read
  bool at_eof_ = false;
  bool created_ = false;
  bool at_offsets_ = false;  // read with pread from offset_ (a copy's shared descriptor)
  off_t offset_ = 0;
  bool whole_ = true;       // the buffer's first offset_ bytes are the file's first offset_
  bool continues_ = false;  // the current line has pieces not yet delivered
  std::int64_t line_number_ = 0;
};

}  // namespace tjmap
