// Memory that one core writes and other cores then read, handed over again and again: after
// the readers are done, its lines are dropped from every cache, so that the writer's next
// stores go to memory at once instead of each waiting for the readers' copies to be recalled.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

inline void evict_lines(const void* start, size_t bytes) {
  constexpr uintptr_t kLine = 64;  // the smallest line of the processors built for
  uintptr_t p = reinterpret_cast<uintptr_t>(start) & ~(kLine - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(start) + bytes;
  for (; p < end; p += kLine) {
#if defined(__x86_64__) || defined(__i386__)
    _mm_clflush(reinterpret_cast<const void*>(p));
#elif defined(__aarch64__)
    asm volatile("dc civac, %0" : : "r"(p) : "memory");
#else
    (void)p;
#endif
  }
}
