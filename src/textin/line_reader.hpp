// Sequential reading of a text file by lines, from one large buffer filled by
// big read() calls. A line ends at a line feed; a carriage return just before
// the line feed, or as the very last byte of the file, belongs to the line end.
#pragma once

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

  // Opens `path`; throws io_error when it cannot be opened.
  line_reader(std::string path, open_mode mode, std::size_t initial_buffer = 1 << 20);
  ~line_reader();
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;

  // The next line without its line end; false at the end of the file. The view
  // stays valid until the next call. Throws io_error when a read fails.
  bool next_line(std::string_view& line);

  // Counts the lines not yet delivered, reading to the end of the file. A last
  // line without a line feed counts when it holds at least one byte.
  std::int64_t count_remaining_lines();

  // Lines delivered so far.
  std::int64_t line_number() const { return line_number_; }
  const std::string& path() const { return path_; }
  // Whether the file did not exist and was created empty (create_missing).
  bool created() const { return created_; }

 private:
  bool fill();  // reads more bytes after end_; false at the end of the file

  std::string path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;  // first byte not yet delivered
  std::size_t end_ = 0;    // one past the last byte read
  bool at_eof_ = false;
  bool created_ = false;
  std::int64_t line_number_ = 0;
};

}  // namespace tjmap
