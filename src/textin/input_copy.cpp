/*
 * Spools inputs that can be read only once into temporary files looked up by path, and passes the
 * bytes of small files from one reader to the next in memory. Scopes nest per thread: the
 * constructor makes the object current and remembers the previous one, and the destructor restores
 * it, so scopes must end in reverse order on the thread that made them. A line_reader tries find
 * first and calls copy after a -1. The scope owns the descriptors it returns and closes them at
 * its end.
 */
#include "textin/input_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "textin/io_error.hpp"

namespace tjmap {

namespace {

thread_local input_copies* current_scope = nullptr;

// A new file in `directory` that no name reaches: removed by the system when its
// last descriptor closes, whatever ends the process.
int unnamed_file(const std::string& directory) {
  int fd = -1;
#ifdef O_TMPFILE
  // Any failure but EINTR, such as a file system without O_TMPFILE, falls through to the named
  // file below, whose errno is the one reported.
  do {
    fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
#endif
  std::string name = directory + "/.tjmap-input.XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

std::string size_text(std::int64_t bytes) {
  // The largest unit that divides evenly is used: 4 << 30 gives "4 GiB", 1572864 stays "1572864
  // bytes".
  if (bytes % (std::int64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (std::int64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

input_copies::input_copies(std::int64_t max_bytes, std::string directory)
    : max_bytes_(max_bytes), directory_(std::move(directory)), outer_(current_scope) {
  if (directory_.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    directory_ = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  }
  current_scope = this;
}

input_copies::~input_copies() {
  current_scope = outer_;
  for (const auto& [path, fd] : copies_) ::close(fd);
}

input_copies* input_copies::current() {
  return current_scope;
}

int input_copies::find(const std::string& path) const {
  const auto found = copies_.find(path);
  return found == copies_.end() ? -1 : found->second;
}

void input_copies::keep_whole_file(whole_file file) {
  constexpr std::size_t most_kept = 2;
  // Dropping the same path first keeps paths unique and spares the other entry: with a and b kept,
  // a new b leaves a in place, while c pushes a out.
  std::erase_if(whole_files_, [&](const whole_file& kept) { return kept.path == file.path; });
  if (whole_files_.size() >= most_kept) whole_files_.erase(whole_files_.begin());
  whole_files_.push_back(std::move(file));
}

std::optional<input_copies::whole_file> input_copies::take_whole_file(const std::string& path) {
  for (auto kept = whole_files_.begin(); kept != whole_files_.end(); ++kept) {
    if (kept->path == path) {
      whole_file file = std::move(*kept);
      whole_files_.erase(kept);
      return file;
    }
  }
  return std::nullopt;
}

int input_copies::copy(const std::string& path, int source) {
  const int fd = unnamed_file(directory_);
  if (fd < 0) {
    throw io_error_from_errno(
        path,
        "not a regular file, and no temporary file for its copy in " + printable_name(directory_),
        errno);
  }
  struct closer {
    int fd;
    ~closer() {
      if (fd >= 0) ::close(fd);
    }
  } owned{fd};
  constexpr std::size_t block = std::size_t{1} << 20;
  const auto buffer = std::make_unique_for_overwrite<char[]>(block);
  std::int64_t copied = 0;
  for (;;) {
    const ssize_t got = ::read(source, buffer.get(), block);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw io_error_from_errno(path, "cannot read", errno);
    }
    if (got == 0) break;
    // Checked before the block is written, so the copy never exceeds the limit; an input of
    // exactly max_bytes_ passes.
    if (copied + got > max_bytes_) {
      throw io_error(path, 0,
                     "not a regular file, and longer than the " + size_text(max_bytes_) +
                         " that are read of one (copy it to a regular file)");
    }
    // write may take fewer bytes than asked, so the rest is sent again from `done`.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(fd, buffer.get() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        throw io_error_from_errno(
            path, "not a regular file, and its copy in " + printable_name(directory_) + " failed",
            errno);
      }
      done += put;
    }
    copied += got;
  }
  copies_.emplace(path, fd);
  // Released only once the map holds the descriptor: if emplace throws, `owned` still closes it.
  owned.fd = -1;
  return fd;
}

}  // namespace tjmap
