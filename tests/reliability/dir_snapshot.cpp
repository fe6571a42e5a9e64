/*
 * Records a directory tree as a map from relative path to entry, and sorts the differences between
 * two such maps into created, changed and removed names. A caller takes one map before a run and
 * one after it, then compares them. Symbolic links are recorded as themselves and not followed. A
 * renamed file shows up as one name removed and another created.
 */
#include "dir_snapshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace tjmap::testing {

namespace {

std::uint64_t hash_file(const std::filesystem::path& path) {
  // An empty file keeps this start value, which sets it apart from the 0 of a file that cannot be
  // opened.
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;  // unreadable to this user: size, inode and time still tell
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      // The cast stops sign extension: a byte 0xFF in a signed char would otherwise flip all 64
      // bits.
      hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 0x100000001B3ull;
    }
  }
  ::close(fd);
  return hash;
}

}  // namespace

std::map<std::string, dir_entry> snapshot(const std::filesystem::path& root) {
  std::map<std::string, dir_entry> entries;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::filesystem::path& path = it->path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.string());
    dir_entry e;
    e.type = S_ISREG(st.st_mode)   ? 'f'
             : S_ISDIR(st.st_mode) ? 'd'
             : S_ISLNK(st.st_mode) ? 'l'
                                   : 'o';
    e.mode = st.st_mode & 07777;
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.inode = st.st_ino;
    // The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits.
    e.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // Opening a FIFO for reading would block until a writer came, so only regular files are
    // opened.
    if (e.type == 'f') e.content_hash = hash_file(path);
    entries[std::filesystem::relative(path, root).string()] = e;
  }
  return entries;
}

dir_changes compare(const std::map<std::string, dir_entry>& before,
                    const std::map<std::string, dir_entry>& after) {
  dir_changes changes;
  for (const auto& [name, entry] : after) {
    const auto old = before.find(name);
    if (old == before.end()) {
      changes.created.insert(name);
    } else if (!(old->second == entry)) {
      changes.changed.insert(name);
    }
  }
  for (const auto& [name, entry] : before) {
    if (after.count(name) == 0) changes.removed.insert(name);
  }
  return changes;
}

}  // namespace tjmap::testing
