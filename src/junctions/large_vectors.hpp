// Per-point tables of a large map: on huge pages where the system offers them
// on request, and their pages made present on several threads before the
// tables are filled (the system clears every new page, which on one thread
// takes longer than filling it).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "junctions/parallel_rows.hpp"

namespace tjmap::junctions {

struct memory_range {
  const void* data = nullptr;
  std::size_t bytes = 0;
};

// Tables below this size are left as they are.
inline constexpr std::size_t large_table_bytes = std::size_t{8} << 20;

// Asks for huge pages for the whole huge pages inside the range (nothing
// changes where the system does not grant them).
inline void advise_huge_pages(memory_range r) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  if (r.bytes < large_table_bytes) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(r.data);
  const std::uintptr_t first = (begin + huge - 1) & ~(huge - 1);
  const std::uintptr_t last = (begin + r.bytes) & ~(huge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)r;
#endif
}

// Makes the pages of the large ranges present and writable, in pieces of 4 MB
// on up to `threads` threads; a system without the request leaves them to the
// first write.
inline void make_present(int threads, std::initializer_list<memory_range> ranges) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t page = 4096;
  constexpr std::uintptr_t piece = std::uintptr_t{4} << 20;
  struct span {
    std::uintptr_t first, last;
  };
  std::vector<span> pieces;
  for (const memory_range& r : ranges) {
    if (r.bytes < large_table_bytes) continue;
    const auto begin = reinterpret_cast<std::uintptr_t>(r.data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + r.bytes) & ~(page - 1);
    for (std::uintptr_t at = first; at < last; at += piece) {
      pieces.push_back({at, at + piece < last ? at + piece : last});
    }
  }
  if (pieces.empty()) return;
  for_each_block(threads, static_cast<std::int64_t>(pieces.size()), [&](std::int64_t i) {
    const span& s = pieces[static_cast<std::size_t>(i)];
    ::madvise(reinterpret_cast<void*>(s.first), s.last - s.first, MADV_POPULATE_WRITE);
  });
#else
  (void)threads;
  (void)ranges;
#endif
}

// Empties `v` and reserves room for n elements there, on huge pages if large;
// returns the room, for make_present.
template <class T>
memory_range reserve_large(std::vector<T>& v, std::size_t n) {
  v.clear();
  if (v.capacity() < n) {
    std::vector<T>().swap(v);
    v.reserve(n);
    advise_huge_pages({v.data(), v.capacity() * sizeof(T)});
  }
  return {v.data(), v.capacity() * sizeof(T)};
}

}  // namespace tjmap::junctions
