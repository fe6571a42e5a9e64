#include "program/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tjmap {

bool occupy_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest free descriptor, which is fd: those below it are open.
    const int null = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (null < 0) return false;
    if (null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return true;
}

void make_console_line_buffered() {
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

int console_write_error(int fallback) {
  // A write of nothing fails on a descriptor that cannot be written at all.
  if (::write(STDOUT_FILENO, "", 0) < 0) return errno;
  return fallback;
}

}  // namespace tjmap
