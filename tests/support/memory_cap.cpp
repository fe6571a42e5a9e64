// Linked into every test program: caps the address space of the test process
// (and of the programs it runs, which inherit the limit), so that a runaway
// allocation fails as the test that made it (std::bad_alloc, or "out of memory"
// from a program run) instead of taking the machine's memory until the run is
// killed. Sanitizer builds reserve terabytes of address space for their shadow
// memory and go without the cap.
#include <sys/resource.h>

#include <cstdio>

#include "support/sanitizers.hpp"

#ifndef TJMAP_TEST_MEMORY_CAP_MB
#define TJMAP_TEST_MEMORY_CAP_MB 4096
#endif

namespace {

bool cap_address_space() {
#ifdef TJMAP_TEST_SANITIZED
  return false;
#else
  constexpr rlim_t cap = static_cast<rlim_t>(TJMAP_TEST_MEMORY_CAP_MB) << 20;
  if (cap == 0) return false;
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= cap) return true;
  limit.rlim_cur = cap;
  if (::setrlimit(RLIMIT_AS, &limit) != 0) {
    std::fprintf(stderr, "memory_cap: cannot cap the address space at %d MB\n",
                 TJMAP_TEST_MEMORY_CAP_MB);
    return false;
  }
  return true;
#endif
}

[[maybe_unused]] const bool capped = cap_address_space();

}  // namespace
