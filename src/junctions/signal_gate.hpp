// The signals that end a run, held back while a file number's set of files is
// renamed into place, so that a signal leaves all of them or none.
//
// While a gate lives, every thread of the process blocks the asynchronous
// signals that end it (SIGTERM, SIGINT, SIGHUP, the real-time signals, ...; the
// gate is made before any thread, which inherits the mask), and one thread of
// the gate waits for them. A signal is taken there once no set is being renamed
// (the commit lock is free): the gate then runs its cleanup and raises the
// signal on its own thread, where the program's handler removes the files in
// progress and ends the process as the signal would have. Signals a fault
// raises in one thread (SIGSEGV, SIGBUS, ...) and SIGPIPE, which goes to the
// thread that writes, are not held back.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace tjmap::junctions {

class signal_gate {
 public:
  // `cleanup` runs on the gate's thread before the signal is raised there.
  explicit signal_gate(std::function<void()> cleanup = {});
  ~signal_gate();  // the signals then reach the program as before
  signal_gate(const signal_gate&) = delete;
  signal_gate& operator=(const signal_gate&) = delete;

  // Held while a set of files is renamed: no signal ends the run meanwhile.
  std::mutex& commit_lock() { return commit_lock_; }

 private:
  void wait_for_signals();

  std::function<void()> cleanup_;
  sigset_t held_{};      // the signals held back
  sigset_t previous_{};  // the mask of the thread that made the gate
  std::mutex commit_lock_;
  std::atomic<bool> stopping_{false};
  std::thread waiter_;
};

}  // namespace tjmap::junctions
