#include "mapin/chunked_points.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace tjmap::detail {

namespace {

// Bytes a chunk reads past its end for the line that runs over it, at most.
constexpr std::size_t max_line_overhang = std::size_t{64} << 10;

}  // namespace

bool is_regular_file(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

chunked_data::chunked_data(const offset_file& file, std::int64_t header_lines,
                           std::size_t chunk_bytes)
    : file_(file),
      size_(file.size()),
      chunk_bytes_(chunk_bytes < 1 ? 1 : static_cast<std::int64_t>(chunk_bytes)) {
  if (size_ >= 0) data_start_ = offset_after_lines(file, header_lines);
}

bool chunked_data::read(std::int64_t c, std::vector<char>& buffer, chunk_text& text) const {
  const std::int64_t begin = data_start_ + c * chunk_bytes_;
  const std::int64_t end = begin + chunk_bytes_ < size_ ? begin + chunk_bytes_ : size_;
  // From one byte before the chunk, to see whether a line starts at its first byte.
  const std::int64_t from = c == 0 ? begin : begin - 1;
  std::size_t want = static_cast<std::size_t>(end - from) + 4096;
  std::size_t got = 0;
  const std::size_t owned = static_cast<std::size_t>(end - from);
  for (;;) {
    if (buffer.size() < want) buffer.resize(want);
    if (!file_.read_at(buffer.data(), want, from, got) || got < owned) return false;
    // Complete when the last line starting before `end` ends in the bytes read.
    const bool at_eof = from + static_cast<std::int64_t>(got) >= size_;
    if (at_eof || std::memchr(buffer.data() + owned - 1, '\n', got - (owned - 1)) != nullptr) {
      break;
    }
    // A line far longer than a data line: not plain, and not held whole.
    if (want - owned >= max_line_overhang) return false;
    want = std::min(want * 2, owned + max_line_overhang);
  }
  const char* const base = buffer.data();
  text.stop = base + owned;  // lines starting here belong to the next chunk
  text.limit = base + got;   // end of the bytes read
  text.reaches_eof = from + static_cast<std::int64_t>(got) >= size_;
  text.first = base;
  if (c > 0) {
    const void* feed = std::memchr(base, '\n', got);
    // No line starts in this chunk: it holds no point.
    text.first = feed == nullptr ? text.stop : static_cast<const char*>(feed) + 1;
  }
  return true;
}

bool chunked_data::first_point(int n, float* values) const {
  std::vector<char> block(
      static_cast<std::size_t>(std::min<std::int64_t>(64 * 1024, size_ - data_start_)));
  std::size_t got = 0;
  if (!valid() || !file_.read_at(block.data(), block.size(), data_start_, got)) return false;
  const char* p = block.data();
  const char* const end = p + got;
  const bool reaches_eof = data_start_ + static_cast<std::int64_t>(got) >= size_;
  while (p < end) {
    const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (feed == nullptr && !reaches_eof) return false;  // the line goes on beyond the block
    const char* const next = feed != nullptr ? static_cast<const char*>(feed) + 1 : end;
    const char* line_end = feed != nullptr ? static_cast<const char*>(feed) : end;
    if (line_end > p && line_end[-1] == '\r') --line_end;
    switch (read_line_reals(p, line_end, values, n)) {
      case line_values::blank:
        break;
      case line_values::read:
        return true;
      case line_values::other:
        return false;
    }
    p = next;
  }
  return false;
}

}  // namespace tjmap::detail
