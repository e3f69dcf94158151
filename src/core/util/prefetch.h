// A hint to start loading the cache line of an address about to be read.
// GCC 12 drops `__builtin_prefetch` as dead code where its address depends on
// a branch over a flag (the slot form of the name index: nothing was
// emitted at all), so on x86-64 the instruction is written out; elsewhere
// the builtin stands. Only a hint: nothing observable depends on it.
#pragma once

namespace ov {

inline void prefetch_for_reading(const void* p) noexcept {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

}  // namespace ov
