/*
 * Draws a counter that overwrites itself: show() ends with the cursor back at column one, and
 * clear() erases from there.
 */
#include "program/progress_line.hpp"

#include <unistd.h>

namespace tjmap {

progress_line::progress_line(std::FILE* console, std::int64_t total)
    : console_(console), total_(total), shown_(total > 1 && ::isatty(::fileno(console)) == 1) {}

void progress_line::clear() {
  if (shown_ && visible_) std::fputs("\r\033[K", console_);
  visible_ = false;
}

void progress_line::show(std::int64_t done) {
  if (!shown_ || done >= total_) return;
  std::fprintf(console_, "[%lld of %lld file numbers]\r", static_cast<long long>(done),
               static_cast<long long>(total_));
  // The text ends in "\r", not a newline, so a line-buffered console would hold it back.
  std::fflush(console_);
  visible_ = true;
}

}  // namespace tjmap
