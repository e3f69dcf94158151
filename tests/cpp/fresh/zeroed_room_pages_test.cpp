// Runs in a process of its own: it pins the allocator's mapping threshold, so
// that every zeroed buffer of a few MB is room the allocator maps fresh for
// it, and looks at which of its pages are mapped right after the call.
//
// A zeroed buffer written whole (the triangle of a QUBO export, which adds
// into its cells) has the small pages at its ends mapped for writing by the
// call, so that they fault once, not once for the read and again for the
// write; its whole huge pages are left unmapped, to fault one 2 MiB page at
// a time as they are written. Pre-faulting the huge pages would map them in
// small pages; leaving the ends alone faults a 4 MB triangle's end pages
// twice (638 faults instead of 4).
#include <gtest/gtest.h>

#if defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "core/util/large_buffer.h"

namespace ov {
namespace {

constexpr std::uintptr_t kHuge = large_buffer::kHugePageBytes;
// Fewer whole pages than this at an end are not worth a call, and are left
// to fault as they are written.
constexpr std::size_t kLeastPages = 16;

std::uintptr_t page_size() { return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)); }

// How many of the pages of [from, to) (page boundaries) are mapped.
std::size_t pages_mapped(std::uintptr_t from, std::uintptr_t to) {
  const std::uintptr_t page = page_size();
  std::size_t mapped = 0;
  for (std::uintptr_t at = from; at < to; at += page) {
    unsigned char resident = 0;
    if (::mincore(reinterpret_cast<void*>(at), page, &resident) == 0 && (resident & 1) != 0) ++mapped;
  }
  return mapped;
}

// Whether the system maps pages for writing on request (Linux 5.14 on).
bool system_maps_pages_on_request() {
#if defined(MADV_POPULATE_WRITE)
  constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
  constexpr int kPopulateWrite = 23;
#endif
  const std::size_t bytes = 16 * page_size();
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  const bool done = ::madvise(p, bytes, kPopulateWrite) == 0;
  ::munmap(p, bytes);
  return done;
}

// The whole pages of [from, to): mapped all, when there are enough of them
// to be worth a call.
void expect_end_mapped(std::uintptr_t from, std::uintptr_t to, const char* which, std::size_t bytes) {
  const std::uintptr_t page = page_size();
  from = (from + page - 1) & ~(page - 1);
  to &= ~(page - 1);
  if (to <= from || (to - from) / page < kLeastPages) return;
  EXPECT_EQ(pages_mapped(from, to), (to - from) / page) << which << " of " << bytes << " bytes";
}

TEST(ZeroedRoomPages, EndsMappedHugePagesLeftToFault) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has a heap of its own, which the thresholds do not reach";
#endif
  if (!system_maps_pages_on_request()) GTEST_SKIP() << "the kernel maps no pages on request";
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 << 10), 1);
  // Below a huge page; about two (the triangle of 1000 variables), which
  // holds a whole one or none by where it lies; and several.
  for (std::size_t bytes : {std::size_t{1} << 20, std::size_t{4004000}, std::size_t{6} << 20}) {
    void* p = large_buffer::allocate_zeroed(bytes);
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t end = start + bytes;
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = end & ~(kHuge - 1);
    if (last > first) {
      expect_end_mapped(start, first, "the head", bytes);
      expect_end_mapped(last, end, "the tail", bytes);
      EXPECT_EQ(pages_mapped(first, last), 0u) << bytes;
    } else {
      expect_end_mapped(start, end, "all", bytes);
    }
    large_buffer::release(p, bytes);
  }
}

}  // namespace
}  // namespace ov
#endif
