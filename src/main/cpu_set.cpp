#include "main/cpu_set.hpp"

#include <sched.h>

#include <cstddef>

namespace tjmap {

int usable_cpus() {
  // Masks wider than cpu_set_t need a larger set; grow it until it fits.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
    if (set == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
    CPU_ZERO_S(size, set);
    if (::sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return count < 1 ? 1 : count;
    }
    CPU_FREE(set);
  }
  return 1;
}

}  // namespace tjmap
