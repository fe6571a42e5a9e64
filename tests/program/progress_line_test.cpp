// The progress line: shown and rewritten in place on a terminal, cleared before
// other lines, and never written into a file or a pipe.
#include "program/progress_line.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tjmap {
namespace {

// What is readable on `fd` now.
std::string available(int fd) {
  std::string text;
  char buffer[4096];
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, 100) > 0 && (ready.revents & POLLIN) != 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

TEST(progress_line, on_a_terminal_counts_and_clears_before_other_lines) {
  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  termios raw{};
  ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
  ::cfmakeraw(&raw);  // the bytes as written, no line discipline's changes
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
  std::FILE* console = ::fdopen(terminal, "w");
  ASSERT_NE(console, nullptr);
  {
    progress_line progress(console, 3);
    progress.show(1);
    EXPECT_EQ(available(controller), "[1 of 3 file numbers]\r");
    progress.clear();
    std::fputs("wrote fig_scan_002.pdf\n", console);
    std::fflush(console);
    EXPECT_EQ(available(controller), "\r\033[Kwrote fig_scan_002.pdf\n");
    progress.clear();  // nothing shown: nothing to clear
    progress.show(2);
    EXPECT_EQ(available(controller), "[2 of 3 file numbers]\r");
    progress.show(3);  // the last one done: no count, and the line stays until cleared
    EXPECT_EQ(available(controller), "");
  }
  std::fflush(console);
  EXPECT_EQ(available(controller), "\r\033[K") << "the line is cleared when the run ends";
  std::fclose(console);
  ::close(controller);
}

TEST(progress_line, is_never_written_to_a_pipe_nor_for_one_file_number) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::FILE* console = ::fdopen(ends[1], "w");
  ASSERT_NE(console, nullptr);
  {
    progress_line progress(console, 3);
    progress.show(1);
    progress.clear();
  }
  std::fclose(console);
  EXPECT_EQ(available(ends[0]), "");
  ::close(ends[0]);

  int controller = -1;
  int terminal = -1;
  ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  std::FILE* tty = ::fdopen(terminal, "w");
  ASSERT_NE(tty, nullptr);
  {
    progress_line single(tty, 1);
    single.show(0);
  }
  std::fflush(tty);
  EXPECT_EQ(available(controller), "");
  std::fclose(tty);
  ::close(controller);
}

}  // namespace
}  // namespace tjmap
