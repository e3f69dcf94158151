#include "core/util/prefault.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ov {

namespace {

// Below this many pages the call costs about what it saves. Exercised by
// bench/core/environment_bench.cpp BM_AddVariables; not tuned.
constexpr std::size_t kLeastPages = 16;

}  // namespace

void prefault_for_writing(void* begin, std::size_t bytes) noexcept {
#if defined(__linux__)
  // Known to the system since 5.14; older headers lack the name.
#if defined(MADV_POPULATE_WRITE)
  constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
  constexpr int kPopulateWrite = 23;
#endif
  static const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0 || begin == nullptr) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  if (bytes > UINTPTR_MAX - start) return;
  // Whole pages only: the partial ones at either end are shared with the
  // neighbouring blocks and mapped already if those are in use.
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + bytes) & ~(page - 1);
  if (last <= first || (last - first) / page < kLeastPages) return;
  // A system without the request (or out of memory for it) refuses it; the
  // pages are then mapped as they are written, as without the call.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, kPopulateWrite);
#else
  (void)begin;
  (void)bytes;
#endif
}

bool page_mapped(const void* p) noexcept {
#if defined(__linux__)
  static const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0 || p == nullptr) return false;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto start = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
  unsigned char resident = 0;
  if (::mincore(reinterpret_cast<void*>(start), page, &resident) != 0) return false;
  return (resident & 1) != 0;
#else
  (void)p;
  return false;
#endif
}

}  // namespace ov
