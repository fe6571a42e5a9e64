// Inputs that are not regular files (a FIFO, a character device, a socket) can
// be read only once, and are read whole first: each is copied once into a
// private temporary file, and every reading of it by name while the copies are
// in scope (counting its lines, reading it, surveying it) reads the copy. So a
// FIFO gives what the regular file with its bytes gives.
//
// The scope also keeps the bytes of a small regular file that a line reader has
// read whole (counting its lines), for the next line reader of the same name in
// the scope, which takes them instead of reading the file a second time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tjmap {

class input_copies {
 public:
  // Bytes copied of one input at most: a longer one is an error.
  static constexpr std::int64_t default_max_bytes = std::int64_t{4} << 30;

  // Copies are made in `directory` ($TMPDIR, else /tmp, when empty). The object
  // is the scope of the calling thread's line_readers until it is destroyed.
  explicit input_copies(std::int64_t max_bytes = default_max_bytes, std::string directory = {});
  ~input_copies();
  input_copies(const input_copies&) = delete;
  input_copies& operator=(const input_copies&) = delete;

  // The scope of the calling thread, or nullptr.
  static input_copies* current();

  // The descriptor of the copy of `path`, or -1 when there is none yet.
  int find(const std::string& path) const;
  // Copies the rest of `source` (open on the non-regular file `path`) into a new
  // copy and returns its descriptor, which stays open while the scope lasts.
  // Throws io_error naming `path` when it cannot be read, is too long, or the
  // copy cannot be written.
  int copy(const std::string& path, int source);

  std::int64_t max_bytes() const { return max_bytes_; }

  // The whole contents of a regular file, as a line reader read them: the first
  // `size` bytes of `bytes`.
  struct whole_file {
    std::string path;
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  // Keeps `file` for the next take_whole_file of its path. The two latest are
  // kept (a file number's map and segment file), so that bytes nobody takes
  // never add up.
  void keep_whole_file(whole_file file);
  // The bytes kept of `path`, given up by the scope; nothing when none are kept.
  std::optional<whole_file> take_whole_file(const std::string& path);

 private:
  std::int64_t max_bytes_;
  std::string directory_;
  std::map<std::string, int> copies_;    // path, descriptor of its copy
  std::vector<whole_file> whole_files_;  // oldest first
  input_copies* outer_;                  // the scope this one hides
};

}  // namespace tjmap
