#include "textout/page_output.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "textin/io_error.hpp"

namespace tjmap {

namespace detail {

// The temporary pages in progress, for the signal handler: one node per page
// written at the same time. A node is free, being filled, or active. Nodes are
// added to the front of the list and never taken out or freed, so the handler
// can walk it at any moment without a lock; a free node is used again, so the
// list grows only to the most pages a run has had in progress at once, however
// many threads write them.
constexpr std::size_t max_temp_path = 4096;
enum : int { slot_free, slot_filling, slot_active };
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the node states");
static_assert(std::atomic<void*>::is_always_lock_free, "the signal handler walks the list");

struct pending_page {
  std::atomic<int> state{slot_filling};
  pending_page* next = nullptr;  // set before the node is published, never changed
  char path[max_temp_path];
};

}  // namespace detail

namespace {

using detail::max_temp_path;
using detail::pending_page;
using detail::slot_active;
using detail::slot_filling;
using detail::slot_free;

std::atomic<pending_page*> pending_pages{nullptr};

// A node being filled: a free one, or a new one (which may throw bad_alloc, so
// it is taken before the file is created).
pending_page* take_pending() {
  for (pending_page* node = pending_pages.load(); node != nullptr; node = node->next) {
    int expected = slot_free;
    if (node->state.compare_exchange_strong(expected, slot_filling)) return node;
  }
  auto* node =
      new pending_page;  // NOLINT(cppcoreguidelines-owning-memory): lives as long as the process
  node->next = pending_pages.load();
  while (!pending_pages.compare_exchange_weak(node->next, node)) {
  }
  return node;
}

// Makes `node` hold `path` for the handler; a path too long for it (no file can
// be created under such a name) leaves it free.
void set_pending(pending_page* node, const std::string& path) {
  if (path.size() >= max_temp_path) {
    node->state.store(slot_free);
    return;
  }
  std::memcpy(node->path, path.c_str(), path.size() + 1);
  node->state.store(slot_active);
}

// Temporary pages being created (between their file and their slot), and
// whether the pages in progress have been removed: then none is created any more,
// as the program is about to end. A creator counts itself in before it looks at
// `removed`, the removal sets `removed` before it looks at the count, so either
// the creator sees the removal or the removal waits for the creator's slot.
std::atomic<int> pages_being_created{0};
std::atomic<bool> pages_removed{false};

void clear_pending(pending_page*& node) {
  if (node != nullptr) node->state.store(slot_free);
  node = nullptr;
}

// Six letters and digits for a temporary name, different at every call.
void fill_unique_suffix(char* suffix, std::uint64_t& state) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // splitmix64
  state += 0x9E3779B97F4A7C15ull;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  for (int i = 0; i < 6; ++i) {
    suffix[i] = alphabet[z % 62];
    z /= 62;
  }
}

std::uint64_t unique_seed() {
  std::uint64_t seed = 0;
  if (::getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) {
    return seed;
  }
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
         (static_cast<std::uint64_t>(::getpid()) << 40);
}

// Creates `path` (its last six bytes replaced by a fresh suffix until the name
// is new) as a new file with mode 0666, so that the umask and a default ACL of
// the directory apply as they do to any new file. The descriptor, or -1.
int create_unique(std::string& path) {
  constexpr int attempts = 100;
  std::uint64_t state = unique_seed();
  int fd = -1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    fill_unique_suffix(path.data() + path.size() - 6, state);
    do {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) break;
  }
  return fd;
}

}  // namespace

sigset_t page_cleanup_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number :
       {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
        SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS}) {
    sigaddset(&set, signal_number);
  }
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGIO
  sigaddset(&set, SIGIO);
#endif
#ifdef SIGPWR
  sigaddset(&set, SIGPWR);
#endif
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    sigaddset(&set, signal_number);
  }
  return set;
}

void remove_pending_page() noexcept {
  pages_removed.store(true);
  // A page being created takes a system call or two; the wait is bounded all the same.
  for (long spin = 0; pages_being_created.load() != 0 && spin < 100'000'000; ++spin) {
  }
  for (const pending_page* node = pending_pages.load(); node != nullptr; node = node->next) {
    if (node->state.load() == slot_active) ::unlink(node->path);
  }
}

namespace {

// The signal is blocked while the handler runs, so the raise is delivered, with
// the default action, when the handler returns.
extern "C" void remove_page_and_end(int signal_number) {
  remove_pending_page();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
}

}  // namespace

void install_page_cleanup_handlers() {
  std::signal(SIGXFSZ, SIG_IGN);
  const sigset_t cleanup = page_cleanup_signals();
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&cleanup, signal_number) != 1) continue;
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = remove_page_and_end;
    action.sa_mask = cleanup;
    ::sigaction(signal_number, &action, nullptr);
  }
}

page_output::page_output(std::string target, std::size_t buffer_size, std::string_view kind)
    : target_(std::move(target)), kind_(kind), buffer_size_(buffer_size) {
  struct stat existing {};
  if (::lstat(target_.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    throw io_error_from_errno(target_, "cannot write the " + kind_, EISDIR);
  }
  const std::size_t slash = target_.rfind('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  temp_path_ = target_.substr(0, name_start) + "." + target_.substr(name_start) + ".XXXXXX";
  // Everything that can fail for want of memory comes before the file exists: a
  // constructor that throws after creating it would leave it behind.
  buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size_);
  pending_page* const node = take_pending();
  // The cleanup signals wait until the handler knows the new file's name: one that
  // arrived in between would leave the file behind.
  const sigset_t cleanup_signals = page_cleanup_signals();
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &cleanup_signals, &previous);
  // Other threads may take the signal meanwhile: the removal waits for this page's slot.
  pages_being_created.fetch_add(1);
  int create_error = EINTR;
  if (!pages_removed.load()) {
    fd_ = create_unique(temp_path_);
    create_error = errno;
    if (fd_ >= 0) {
      set_pending(node, temp_path_);
      if (node->state.load() == slot_active) pending_slot_ = node;
    }
  }
  if (pending_slot_ == nullptr) node->state.store(slot_free);
  pages_being_created.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd_ < 0) throw io_error_from_errno(target_, "cannot create the " + kind_, create_error);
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
    clear_pending(pending_slot_);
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

void page_output::write_through(std::string_view text) {
  flush();
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const ssize_t done = ::write(fd_, p, static_cast<std::size_t>(end - p));
    if (done < 0) {
      if (errno == EINTR) continue;
      throw io_error_from_errno(target_, "cannot write the " + kind_, errno);
    }
    p += done;
  }
}

void page_output::flush() {
  const char* p = buffer_.get();
  while (p < cursor_) {
    const ssize_t done = ::write(fd_, p, static_cast<std::size_t>(cursor_ - p));
    if (done < 0) {
      if (errno == EINTR) continue;
      throw io_error_from_errno(target_, "cannot write the " + kind_, errno);
    }
    p += done;
  }
  cursor_ = buffer_.get();
}

void page_output::commit() {
  flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw io_error_from_errno(target_, "cannot write the " + kind_, errno);
  if (::rename(temp_path_.c_str(), target_.c_str()) != 0) {
    throw io_error_from_errno(target_, "cannot write the " + kind_, errno);
  }
  temp_path_.clear();
  clear_pending(pending_slot_);
}

}  // namespace tjmap
