#include "junctions/signal_gate.hpp"

#include <pthread.h>

#include "textout/page_output.hpp"

namespace tjmap::junctions {

namespace {

// The signal that wakes the gate's thread when the gate ends: one whose default
// action is to be ignored, so that a stray one harms nothing.
constexpr int wake_signal = SIGURG;

}  // namespace

signal_gate::signal_gate(std::function<void()> cleanup) : cleanup_(std::move(cleanup)) {
  const sigset_t cleanup_signals = page_cleanup_signals();
  sigemptyset(&held_);
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&cleanup_signals, s) != 1) continue;
    // Raised by a fault in the thread that meets it, or sent to the thread that
    // writes to a closed pipe: those reach the program's handler directly.
    if (s == SIGSEGV || s == SIGBUS || s == SIGFPE || s == SIGILL || s == SIGTRAP || s == SIGSYS ||
        s == SIGABRT || s == SIGPIPE) {
      continue;
    }
    struct sigaction current {};
    // An ignored signal stays ignored.
    if (::sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    sigaddset(&held_, s);
  }
  sigaddset(&held_, wake_signal);
  ::pthread_sigmask(SIG_BLOCK, &held_, &previous_);
  try {
    waiter_ = std::thread([this] { wait_for_signals(); });
  } catch (...) {
    // No thread: the signals reach the handlers as without a gate.
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
}

signal_gate::~signal_gate() {
  if (waiter_.joinable()) {
    stopping_.store(true);
    ::pthread_kill(waiter_.native_handle(), wake_signal);
    waiter_.join();
    // A signal sent meanwhile is taken by the program's handler once unblocked.
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
}

void signal_gate::wait_for_signals() {
  for (;;) {
    int s = 0;
    if (::sigwait(&held_, &s) != 0) continue;
    if (s == wake_signal) {
      if (stopping_.load()) return;
      continue;
    }
    // A set being renamed is renamed whole first; then nothing more is.
    const std::lock_guard hold(commit_lock_);
    if (cleanup_) cleanup_();
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, s);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(s);  // the program's handler, or the default action, ends the process
    ::pthread_sigmask(SIG_BLOCK, &one, nullptr);
  }
}

}  // namespace tjmap::junctions
