// The output folder of a run: made when missing, locked for the run, and
// checked that no output exists already (without --force) nor is one of the
// run's own inputs. A run that leaves the folder it made empty removes it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace tjmap::junctions {

class output_folder {
 public:
  // Makes `dir` when missing and takes its lock; throws io_error when it cannot
  // be made, or another run holds its lock.
  explicit output_folder(std::string dir);
  ~output_folder();  // unlocks; removes the folder when this run made it and it is empty
  output_folder(const output_folder&) = delete;
  output_folder& operator=(const output_folder&) = delete;

  // Throws io_error for the first of `outputs` that exists (unless `force`) or
  // is one of `inputs` (names of existing files, by device and inode).
  void check_outputs(const std::vector<std::string>& outputs,
                     const std::vector<std::string>& inputs, bool force) const;

  // Removes the lock file; from any thread, once (also from the signal gate's).
  void unlock() noexcept;

  const std::string& dir() const { return dir_; }

  // The lock file in a folder: a hidden name, removed at the end of the run.
  static constexpr const char* lock_name = ".tjmap-junctions.lock";

 private:
  std::string dir_;
  std::string lock_path_;
  bool made_ = false;
  int lock_fd_ = -1;
  std::atomic<bool> locked_{false};
};

}  // namespace tjmap::junctions
