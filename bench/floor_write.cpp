// tjmap_floor_write: the writing half of bench/run's I/O floor. Creates each file and writes
// its size in zero bytes with 1 MiB write() calls, then closes it, one file after the other.
//
//   tjmap_floor_write SIZE FILE [SIZE FILE]...
//
// Exits with status 1 and a message on the first failure.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 1) % 2 != 0) {
    std::fprintf(stderr, "usage: tjmap_floor_write SIZE FILE [SIZE FILE]...\n");
    return 2;
  }
  constexpr std::size_t block = std::size_t{1} << 20;
  const std::vector<char> zeros(block, 0);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view size_text = argv[i];
    unsigned long long size = 0;
    const auto [end, ec] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    if (ec != std::errc{} || end != size_text.data() + size_text.size()) {
      std::fprintf(stderr, "tjmap_floor_write: bad size '%s'\n", argv[i]);
      return 2;
    }
    const char* path = argv[i + 1];
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      std::fprintf(stderr, "tjmap_floor_write: %s: %s\n", path, std::strerror(errno));
      return 1;
    }
    while (size > 0) {
      const std::size_t n = size < block ? static_cast<std::size_t>(size) : block;
      const ssize_t done = ::write(fd, zeros.data(), n);
      if (done < 0) {
        if (errno == EINTR) continue;
        std::fprintf(stderr, "tjmap_floor_write: %s: %s\n", path, std::strerror(errno));
        return 1;
      }
      size -= static_cast<unsigned long long>(done);
    }
    if (::close(fd) != 0) {
      std::fprintf(stderr, "tjmap_floor_write: %s: %s\n", path, std::strerror(errno));
      return 1;
    }
  }
  return 0;
}
