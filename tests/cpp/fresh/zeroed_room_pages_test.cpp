// Runs in a process of its own: it pins the allocator's mapping threshold, so
// that every zeroed buffer of a few MB is room the allocator maps fresh for
// it, keeps the kernel from mapping huge pages of its own accord, and looks
// at the buffer's pages right after the call.
//
// A zeroed buffer written whole (the triangle of a QUBO export, which adds
// into its cells) has the small pages at its ends mapped for writing by the
// call: a read first would map the shared zero page there, and the write
// after it would fault again. Its whole huge pages are left to fault as they
// are first written, one 2 MiB page at a time.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../core/util/mapping_flags.h"
#include "core/util/large_buffer.h"

namespace ov {
namespace {

constexpr std::uintptr_t kHuge = large_buffer::kHugePageBytes;
// As in prefault_for_writing: fewer whole pages than this at an end are not
// worth a call, and are left to fault as they are written.
constexpr std::size_t kLeastPages = 16;

std::uintptr_t page_size() { return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)); }

// What /proc/self/pagemap says of each page of [from, to) (page boundaries):
// bit 63, mapped; bit 56, mapped to this process alone (a page written, not
// the shared zero page a read maps).
constexpr std::uint64_t kMapped = std::uint64_t{1} << 63;
constexpr std::uint64_t kOwnPage = std::uint64_t{1} << 56;
std::vector<std::uint64_t> page_entries(std::uintptr_t from, std::uintptr_t to) {
  const std::uintptr_t page = page_size();
  std::vector<std::uint64_t> entries((to - from) / page);
  const int fd = ::open("/proc/self/pagemap", O_RDONLY);
  if (fd < 0) return {};
  const auto bytes = static_cast<ssize_t>(entries.size() * sizeof(std::uint64_t));
  const bool read = ::pread(fd, entries.data(), static_cast<std::size_t>(bytes),
                            static_cast<off_t>(from / page * sizeof(std::uint64_t))) == bytes;
  ::close(fd);
  return read ? entries : std::vector<std::uint64_t>{};
}

std::size_t pages_with(std::uintptr_t from, std::uintptr_t to, std::uint64_t bits) {
  std::size_t n = 0;
  for (std::uint64_t e : page_entries(from, to)) n += (e & bits) == bits;
  return n;
}

// Whether the system maps pages for writing on request (Linux 5.14 on).
bool system_maps_pages_on_request() {
#if defined(MADV_POPULATE_WRITE)
  constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
  constexpr int kPopulateWrite = 23;
#endif
  const std::size_t bytes = kLeastPages * page_size();
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  const bool done = ::madvise(p, bytes, kPopulateWrite) == 0;
  ::munmap(p, bytes);
  return done;
}

// The whole pages of [from, to) are all mapped for writing, when there are
// enough of them to be worth a call.
void expect_end_written(std::uintptr_t from, std::uintptr_t to, const char* which, std::size_t bytes) {
  const std::uintptr_t page = page_size();
  from = (from + page - 1) & ~(page - 1);
  to &= ~(page - 1);
  if (to <= from || (to - from) / page < kLeastPages) return;
  EXPECT_EQ(pages_with(from, to, kMapped | kOwnPage), (to - from) / page) << which << " of " << bytes << " bytes";
}

TEST(ZeroedRoomPages, EndsMappedForWritingHugePagesLeftToFault) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has a heap of its own, which the thresholds do not reach";
#endif
  if (!system_maps_pages_on_request()) GTEST_SKIP() << "the kernel maps no pages on request";
  if (page_entries(0, page_size()).empty()) GTEST_SKIP() << "the system tells nothing of this process's pages";
  ASSERT_TRUE(testing_support::keep_huge_pages_off());
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 << 10), 1);
  // Below a huge page; just past one, which holds no whole huge page
  // wherever the allocator maps it (16 bytes into a page); and three, which
  // hold two whole ones or more.
  for (std::size_t bytes : {std::size_t{1} << 20, kHuge + 4000, 3 * kHuge}) {
    void* p = large_buffer::allocate_zeroed(bytes);
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t end = start + bytes;
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = end & ~(kHuge - 1);
    if (last > first) {
      expect_end_written(start, first, "the head", bytes);
      expect_end_written(last, end, "the tail", bytes);
      EXPECT_EQ(pages_with(first, last, kMapped), 0u) << bytes;
    } else {
      expect_end_written(start, end, "all", bytes);
    }
    large_buffer::release(p, bytes);
  }
}

}  // namespace
}  // namespace ov
#endif
