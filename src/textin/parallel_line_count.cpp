#include "textin/parallel_line_count.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "parallel/thread_pool.hpp"

namespace tjmap {

namespace {

// Line feeds in [begin, end) of the file, or -1 when a read fails. Read in
// blocks of 256 KiB: a large map's count runs while its table is cleared and
// read, and 16 parts then hold 4 MB, not 16.
std::int64_t count_feeds(int fd, std::int64_t begin, std::int64_t end) {
  constexpr std::size_t block = std::size_t{256} << 10;
  const auto buffer = std::make_unique_for_overwrite<char[]>(block);
  std::int64_t feeds = 0;
  std::int64_t at = begin;
  while (at < end) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, block));
    const ssize_t got = ::pread(fd, buffer.get(), want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    const char* p = buffer.get();
    const char* const stop = p + got;
    while (p < stop) {
      const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
      if (feed == nullptr) break;
      ++feeds;
      p = static_cast<const char*>(feed) + 1;
    }
    at += got;
  }
  return feeds;
}

}  // namespace

std::optional<std::int64_t> count_lines_in_parallel(const std::string& name, int threads,
                                                    std::int64_t min_bytes) {
  // Only a regular file is opened again: opening a FIFO, say, would wait for a
  // writer or take its data.
  struct stat named {};
  if (::stat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return std::nullopt;
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct closer {
    int fd;
    ~closer() { ::close(fd); }
  } close_fd{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < min_bytes ||
      info.st_size == 0) {
    return std::nullopt;
  }
  const std::int64_t size = info.st_size;
  // Each part holds a buffer; beyond a few parts the memory's bandwidth is the limit.
  constexpr int max_parts = 16;
  const int parts = std::clamp(threads, 1, max_parts);
  std::vector<std::int64_t> feeds(static_cast<std::size_t>(parts), 0);
  std::vector<pooled_thread> workers;
  workers.reserve(static_cast<std::size_t>(parts));
  const auto part_begin = [&](int t) { return size / parts * t; };
  // A part that fails (a read, or no memory for its buffer) gives -1: the file
  // is then counted on one thread.
  const auto count_part = [&](int t) noexcept {
    try {
      feeds[static_cast<std::size_t>(t)] =
          count_feeds(fd, part_begin(t), t + 1 == parts ? size : part_begin(t + 1));
    } catch (...) {
      feeds[static_cast<std::size_t>(t)] = -1;
    }
  };
  try {
    for (int t = 1; t < parts; ++t) workers.emplace_back([&count_part, t] { count_part(t); });
  } catch (const std::system_error&) {
    for (auto& w : workers) w.join();
    return std::nullopt;
  }
  count_part(0);
  for (auto& w : workers) w.join();
  std::int64_t lines = 0;
  for (const std::int64_t n : feeds) {
    if (n < 0) return std::nullopt;
    lines += n;
  }
  char last = '\n';
  if (::pread(fd, &last, 1, static_cast<off_t>(size - 1)) != 1) return std::nullopt;
  if (last != '\n') ++lines;  // a last line without a line feed
  return lines;
}

}  // namespace tjmap
