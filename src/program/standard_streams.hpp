// The process's standard streams before a run: descriptors 0, 1 and 2 taken,
// and standard output line-buffered, so that the console is a live log.
#pragma once

namespace tjmap {

// Makes descriptors 0, 1 and 2 exist before any file is opened, so that no map,
// segment file or page can take one of them: each closed one gets /dev/null,
// opened for the direction it is not used in, so that using it fails as it would
// have failed closed (a closed standard output is still reported at exit).
// False when /dev/null cannot be opened.
bool occupy_standard_descriptors();

// Every console line reaches the file or pipe of standard output when it is
// written, not when a buffer fills. Call before the first output.
void make_console_line_buffered();

// The error of a failed write to standard output, for the report at exit: the
// error a write now meets, or `fallback` when a write now would succeed.
int console_write_error(int fallback);

}  // namespace tjmap
