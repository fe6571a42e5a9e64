#include "textin/line_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "textin/input_copy.hpp"
#include "textin/io_error.hpp"

namespace tjmap {

line_reader::line_reader(std::string path, open_mode mode, std::size_t buffer)
    : path_(std::move(path)), capacity_(buffer < min_buffer ? min_buffer : buffer) {
  input_copies* const scope = input_copies::current();
  if (scope != nullptr) {
    if (const int copy = scope->find(path_); copy >= 0) {
      read_copy(copy);
      buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
      return;
    }
    if (auto kept = scope->take_whole_file(path_); kept && kept->size < capacity_) {
      // The whole file fits in this reader's buffer: it holds the bytes as it
      // would once it had read them itself, and reads nothing more.
      buffer_ = std::move(kept->bytes);
      end_ = kept->size;
      offset_ = static_cast<off_t>(kept->size);
      at_eof_ = true;
      return;
    }
  }
  const auto open_with = [this](int flags) {
    do {
      fd_ = ::open(path_.c_str(), flags | O_RDONLY | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    return fd_ >= 0;
  };
  if (!open_with(0) && errno == ENOENT && mode == open_mode::create_missing) {
    if (open_with(O_CREAT | O_EXCL)) {
      created_ = true;
    } else if (errno == EEXIST && !open_with(0) && errno == ENOENT) {
      // A symbolic link to nothing: its target is created.
      created_ = open_with(O_CREAT);
    }
  }
  if (fd_ < 0) throw io_error_from_errno(path_, "cannot open", errno);
  if (scope != nullptr) {
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      // Read once, into the copy that every later reading of it takes.
      int copy = -1;
      try {
        copy = scope->copy(path_, fd_);
      } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
      }
      ::close(fd_);
      fd_ = -1;
      read_copy(copy);
    }
  }
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
}

void line_reader::read_copy(int copy) {
  fd_ = ::fcntl(copy, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) throw io_error_from_errno(path_, "cannot open", errno);
  at_offsets_ = true;
}

line_reader::~line_reader() {
  if (fd_ >= 0) ::close(fd_);
}

bool line_reader::fill() {
  if (at_eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    whole_ = false;
  }
  for (;;) {
    const ssize_t got = at_offsets_ ? ::pread(fd_, buffer_.get() + end_, capacity_ - end_, offset_)
                                    : ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (got > 0) {
      if (end_ != static_cast<std::size_t>(offset_)) whole_ = false;
      end_ += static_cast<std::size_t>(got);
      offset_ += got;
      return true;
    }
    if (got == 0) {
      at_eof_ = true;
      return false;
    }
    if (errno != EINTR) throw io_error_from_errno(path_, "cannot read", errno);
  }
}

namespace {

bool is_separator(char c) {
  return c == ' ' || c == '\t' || c == ',';
}

}  // namespace

bool line_reader::take(std::string_view& out) {
  std::size_t scanned = begin_;
  for (;;) {
    const char* data = buffer_.get();
    const void* found = std::memchr(data + scanned, '\n', end_ - scanned);
    if (found != nullptr) {
      const auto feed = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      std::size_t stop = feed;
      if (stop > begin_ && data[stop - 1] == '\r') --stop;
      out = std::string_view(data + begin_, stop - begin_);
      begin_ = feed + 1;
      continues_ = false;
      return true;
    }
    const std::size_t pending = end_ - begin_;
    if (pending == capacity_) {
      // The buffer holds part of one line only: deliver it up to its last
      // separator, or whole when none stands in its second half (a value longer
      // than that is cut). A carriage return at its end waits for what follows.
      const std::size_t half = capacity_ / 2;
      std::size_t stop = end_;
      while (stop > half && !is_separator(data[stop - 1])) --stop;
      if (stop == half) stop = end_;
      if (data[stop - 1] == '\r') --stop;
      out = std::string_view(data + begin_, stop - begin_);
      begin_ = stop;
      continues_ = true;
      return true;
    }
    if (!fill()) {
      if (pending == 0 && !continues_) return false;
      data = buffer_.get();
      std::size_t stop = end_;
      if (stop > begin_ && data[stop - 1] == '\r') --stop;
      out = std::string_view(data + begin_, stop - begin_);
      begin_ = end_;
      continues_ = false;
      return true;
    }
    scanned = begin_ + pending;  // fill() moved the pending bytes to begin_
  }
}

bool line_reader::next_line(std::string_view& line) {
  std::string_view rest;
  while (continues_) take(rest);
  if (!take(line)) return false;
  ++line_number_;
  return true;
}

bool line_reader::next_piece(std::string_view& piece) {
  if (!continues_) return false;
  return take(piece);
}

void line_reader::keep_whole_file() {
  input_copies* const scope = input_copies::current();
  if (scope == nullptr || at_offsets_ || !at_eof_ || !whole_ || !buffer_ || offset_ <= 0 ||
      static_cast<std::size_t>(offset_) >= capacity_) {
    return;
  }
  const auto size = static_cast<std::size_t>(offset_);
  try {
    std::unique_ptr<char[]> bytes;
    if (size <= capacity_ / 4) {
      // A small file's bytes move to a buffer of their size: the large one goes
      // back to be reused at once (by the page's buffer, say).
      bytes = std::make_unique_for_overwrite<char[]>(size);
      std::memcpy(bytes.get(), buffer_.get(), size);
    } else {
      bytes = std::move(buffer_);
    }
    scope->keep_whole_file({path_, std::move(bytes), size});
  } catch (const std::bad_alloc&) {
    // Nothing kept: the next reader reads the file.
  }
  buffer_.reset();
  begin_ = end_ = 0;
}

std::int64_t line_reader::count_remaining_lines() {
  std::int64_t count = 0;
  // Bytes after the last line feed seen; the rest of a line delivered in part
  // belongs to a line already counted.
  bool partial = false;
  if (continues_) {
    std::string_view rest;
    while (continues_) take(rest);
  }
  for (;;) {
    const char* data = buffer_.get();
    const char* p = data + begin_;
    const char* stop = data + end_;
    while (p < stop) {
      const void* found = std::memchr(p, '\n', static_cast<std::size_t>(stop - p));
      if (found == nullptr) {
        partial = true;
        break;
      }
      ++count;
      partial = false;
      p = static_cast<const char*>(found) + 1;
    }
    begin_ = end_ = 0;  // everything counted; the buffer is free again
    if (!fill()) break;
  }
  if (partial) ++count;
  line_number_ += count;
  return count;
}

}  // namespace tjmap
