// What a directory holds, entry by entry, to tell after a run what it created,
// changed or removed. An entry is its type, mode, size, inode, modification
// time and a hash of its content; a file replaced by a rename has a new inode
// even when its bytes and time look the same.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace tjmap::testing {

struct dir_entry {
  char type = '?';  // 'f' file, 'd' directory, 'l' symbolic link, 'o' other
  std::uint32_t mode = 0;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  std::int64_t mtime_ns = 0;
  std::uint64_t content_hash = 0;  // files only

  bool operator==(const dir_entry&) const = default;
};

// Every entry below `root` (not `root` itself), by path relative to it. Reads
// entries it cannot open through their owner's permissions as they are (a file
// of mode 000 is hashed by a root test all the same).
std::map<std::string, dir_entry> snapshot(const std::filesystem::path& root);

struct dir_changes {
  std::set<std::string> created;
  std::set<std::string> changed;
  std::set<std::string> removed;
};

dir_changes compare(const std::map<std::string, dir_entry>& before,
                    const std::map<std::string, dir_entry>& after);

}  // namespace tjmap::testing
