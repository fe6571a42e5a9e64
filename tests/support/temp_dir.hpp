// A fresh temporary directory per test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tjmap::testing {

class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes `content` to the file `name` (relative to the directory), creating
  // its parent directories.
  void write(std::string_view name, std::string_view content) const;
  // The content of the file `name`.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace tjmap::testing
