// A file read at offsets, for the readers that parse chunks of a map on
// several threads.
#ifndef TJMAP_TEXTIN_OFFSET_FILE_HPP
#define TJMAP_TEXTIN_OFFSET_FILE_HPP

#include <cstddef>
#include <cstdint>
#include <string>

namespace tjmap::detail {

// A file opened for reading at offsets, without waiting should it be a FIFO;
// closed on destruction.
class offset_file {
 public:
  explicit offset_file(const std::string& name);
  ~offset_file();
  offset_file(const offset_file&) = delete;
  offset_file& operator=(const offset_file&) = delete;

  // The size of a regular file; -1 when it is not open or not a regular file.
  std::int64_t size() const;

  // Reads up to n bytes at `offset` into out (fewer only at the end of the
  // file); false when a read fails.
  bool read_at(char* out, std::size_t n, std::int64_t offset, std::size_t& got) const;

 private:
  int fd_ = -1;
};

// The offset just after the first `lines` lines, or -1 when the file holds
// fewer or a read fails.
std::int64_t offset_after_lines(const offset_file& file, std::int64_t lines);

}  // namespace tjmap::detail

#endif
