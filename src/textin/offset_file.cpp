/*
 * Reads through pread, which leaves the descriptor's file position alone, so threads can share one
 * offset_file. A failed open is not reported by the constructor; it shows as -1 from size().
 */
#include "textin/offset_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tjmap::detail {

offset_file::offset_file(const std::string& name) {
  do {
    fd_ = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
}

offset_file::~offset_file() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t offset_file::size() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return info.st_size;
}

bool offset_file::read_at(char* out, std::size_t n, std::int64_t offset, std::size_t& got) const {
  got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, out + got, n - got,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The end of the file is a success too: `got` tells how many bytes came, 0 when `offset` is at
    // or past the end.
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::int64_t offset_after_lines(const offset_file& file, std::int64_t lines) {
  std::int64_t offset = 0;
  std::vector<char> block(64 * 1024);
  while (lines > 0) {
    std::size_t got = 0;
    if (!file.read_at(block.data(), block.size(), offset, got) || got == 0) return -1;
    const char* p = block.data();
    const char* const end = p + got;
    while (lines > 0) {
      const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (feed == nullptr) break;
      p = static_cast<const char*>(feed) + 1;
      --lines;
    }
    // After the last wanted line feed only the bytes through it count, otherwise the whole block.
    // For "ab\ncd\n" and one line, p stands 3 bytes in, so the result is 3.
    offset += lines == 0 ? p - block.data() : static_cast<std::int64_t>(got);
  }
  return offset;
}

}  // namespace tjmap::detail
