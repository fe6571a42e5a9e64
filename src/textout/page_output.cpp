#include "textout/page_output.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "textin/io_error.hpp"

namespace tjmap {

namespace {

// The temporary page in progress, for the signal handler. At most one page is
// written at a time.
constexpr std::size_t max_temp_path = 4096;
char pending_path[max_temp_path];
volatile std::sig_atomic_t pending_active = 0;

void set_pending(const std::string& path) {
  pending_active = 0;
  if (path.size() < max_temp_path) {
    std::memcpy(pending_path, path.c_str(), path.size() + 1);
    pending_active = 1;
  }
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

void remove_pending_page() noexcept {
  if (pending_active != 0) ::unlink(pending_path);
}

page_output::page_output(std::string target, std::size_t buffer_size)
    : target_(std::move(target)), buffer_size_(buffer_size) {
  struct stat existing {};
  if (::lstat(target_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    throw io_error_from_errno(target_, "cannot write the page", EISDIR);
  }
  const std::size_t slash = target_.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  temp_path_ = target_.substr(0, name_start) + "." + target_.substr(name_start) + ".XXXXXX";
  // The cleanup signals wait until the handler knows the new file's name: one that
  // arrived in between would leave the file behind.
  sigset_t cleanup_signals;
  sigset_t previous;
  sigemptyset(&cleanup_signals);
  for (const int signal_number : page_cleanup_signals) sigaddset(&cleanup_signals, signal_number);
  ::pthread_sigmask(SIG_BLOCK, &cleanup_signals, &previous);
  fd_ = ::mkostemp(temp_path_.data(), O_CLOEXEC);
  const int create_error = errno;
  if (fd_ >= 0) set_pending(temp_path_);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd_ < 0) throw io_error_from_errno(target_, "cannot create the page", create_error);
  buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size_);
  cursor_ = buffer_.get();
  limit_ = cursor_ + buffer_size_;
}

page_output::~page_output() {
  discard();
}

void page_output::discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
    temp_path_.clear();
    pending_active = 0;
  }
}

void page_output::write(std::string_view text) {
  while (!text.empty()) {
    if (cursor_ == limit_) flush();
    const std::size_t room = static_cast<std::size_t>(limit_ - cursor_);
    const std::size_t n = text.size() < room ? text.size() : room;
    std::memcpy(cursor_, text.data(), n);
    cursor_ += n;
    text.remove_prefix(n);
  }
}

void page_output::flush() {
  const char* p = buffer_.get();
  while (p < cursor_) {
    const ssize_t done = ::write(fd_, p, static_cast<std::size_t>(cursor_ - p));
    if (done < 0) {
      if (errno == EINTR) continue;
      throw io_error_from_errno(target_, "cannot write the page", errno);
    }
    p += done;
  }
  cursor_ = buffer_.get();
}

void page_output::commit() {
  flush();
  if (::fchmod(fd_, new_file_mode()) != 0) {
    throw io_error_from_errno(target_, "cannot set the page's mode", errno);
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw io_error_from_errno(target_, "cannot write the page", errno);
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    throw io_error_from_errno(target_, "cannot write the page", errno);
  }
  temp_path_.clear();
  pending_active = 0;
}

}  // namespace tjmap
