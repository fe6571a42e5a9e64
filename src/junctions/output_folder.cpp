#include "junctions/output_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <utility>

#include "textin/io_error.hpp"

namespace tjmap::junctions {

namespace {

struct file_id {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator<(const file_id& o) const {
    return std::tie(device, inode) < std::tie(o.device, o.inode);
  }
};

std::string in_folder(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace

output_folder::output_folder(std::string dir)
    : dir_(std::move(dir)), lock_path_(in_folder(dir_, lock_name)) {
  struct stat info {};
  const bool existed = ::stat(dir_.c_str(), &info) == 0;
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (::stat(dir_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    throw io_error(dir_, 0,
                   "cannot make the output folder" + (ec ? ": " + ec.message() : std::string()));
  }
  made_ = !existed;
  // The lock: an exclusive flock on a file in the folder, which works on network
  // file systems too (a lock on the folder itself does not). A lock taken on a
  // file that another run removed meanwhile is taken again on the new one.
  for (;;) {
    const int fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      if (error == EACCES || error == EROFS) return;  // a folder only read: nothing is written
      throw io_error(lock_path_, 0, std::string("cannot create the lock: ") + std::strerror(error));
    }
    int r = 0;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) {
        if (made_) std::filesystem::remove(dir_, ec);
        throw io_error(dir_, 0,
                       "another tjmap-junctions run is writing into this folder (it holds " +
                           std::string(lock_name) +
                           "): wait until it ends, or choose another folder with --out");
      }
      return;  // no locks on this file system: the run goes on without one
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(lock_path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      lock_fd_ = fd;
      locked_.store(true);
      return;
    }
    ::close(fd);
  }
}

output_folder::~output_folder() {
  unlock();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (made_) {
    std::error_code ec;
    if (std::filesystem::is_empty(dir_, ec) && !ec) std::filesystem::remove(dir_, ec);
  }
}

void output_folder::unlock() noexcept {
  // Removed while still held, so that a run that waits on it finds it gone and
  // takes a new one.
  if (locked_.exchange(false)) ::unlink(lock_path_.c_str());
}

void output_folder::check_outputs(const std::vector<std::string>& outputs,
                                  const std::vector<std::string>& inputs, bool force) const {
  // The run's own inputs, by device and inode, each looked up once.
  std::vector<std::pair<file_id, const std::string*>> ids;
  for (const std::string& name : inputs) {
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) {
      ids.emplace_back(file_id{info.st_dev, info.st_ino}, &name);
    }
  }
  std::sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const std::string& name : outputs) {
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) {
      const file_id id{info.st_dev, info.st_ino};
      const auto at = std::lower_bound(ids.begin(), ids.end(), id,
                                       [](const auto& a, const file_id& b) { return a.first < b; });
      if (at != ids.end() && !(id < at->first)) {
        throw io_error(
            name, 0,
            "is the run's input " + *at->second + ": choose another output folder with --out");
      }
    }
    if (!force && ::lstat(name.c_str(), &info) == 0) {
      throw io_error(name, 0, "exists already: --force replaces it");
    }
  }
}

}  // namespace tjmap::junctions
