// Checked, buffered output of one page. The bytes go to a new temporary file
// beside the target (".<name>.XXXXXX"), which replaces the target only when the
// page is complete; on failure, or when the run is interrupted, it is removed, so
// a failed run never leaves a partial page nor destroys an earlier complete one.
#pragma once

#include <csignal>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tjmap {

// The signals on which a program removes the page in progress before the signal
// ends it: every catchable signal whose default action ends the process, SIGPIPE
// and the real-time signals included, but SIGXFSZ, which a program ignores so
// that a page over the file-size limit fails as a write and is reported. They are
// held back while a temporary page is being created, so that none can leave one
// behind unnamed.
sigset_t page_cleanup_signals();

// Removes the temporary pages in progress, if any, those of every thread; no
// page can be created after it (a page_output made later fails). Async-signal-
// safe: for the handlers a program installs on page_cleanup_signals, which then
// end the program.
void remove_pending_page() noexcept;

// For a program's main, before it writes a page: ignores SIGXFSZ (a file-size
// limit then fails a write, which is reported) and makes every page-cleanup
// signal remove the page in progress and then end the process as it would have
// without the handler. A signal ignored when the program starts (nohup, a
// background job) stays ignored.
void install_page_cleanup_handlers();

namespace detail {
struct pending_page;
}

// Every page in progress, on any thread, is registered for removal on a signal;
// the registry grows at run time to the most pages in progress at once.
class page_output {
 public:
  // Creates the temporary file; throws io_error naming `target` on failure. The
  // reports call the file by `kind` ("cannot write the page: ...").
  explicit page_output(std::string target, std::size_t buffer_size = 1 << 22,
                       std::string_view kind = "page");
  ~page_output();  // removes the temporary file unless commit() succeeded
  page_output(const page_output&) = delete;
  page_output& operator=(const page_output&) = delete;

  // Room for at least n more bytes at cursor(); n must not exceed the buffer size.
  char* reserve(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - cursor_) < n) flush();
    return cursor_;
  }
  // Marks the bytes up to `end` (obtained from reserve) as written.
  void advance(char* end) { cursor_ = end; }

  void write(std::string_view text);
  // Writes `text` straight to the file, after the bytes written before.
  void write_through(std::string_view text);

  // Writes out the buffer now: every byte of the page is then in its file, so
  // that a later commit() needs no more room. Throws io_error on failure.
  void write_out() { flush(); }

  // Writes out the buffer, closes the file and renames it to the target. The page
  // was created as any new file is (mode 0666 under the umask and the directory's
  // default ACL), and keeps that mode. Throws io_error naming the target on failure.
  void commit();

  const std::string& target() const { return target_; }
  std::size_t buffer_size() const { return buffer_size_; }

 private:
  void flush();
  void discard() noexcept;

  std::string target_;
  std::string kind_;
  std::string temp_path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffer_size_;
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  detail::pending_page* pending_slot_ = nullptr;  // where the signal handler finds the file
};

}  // namespace tjmap
