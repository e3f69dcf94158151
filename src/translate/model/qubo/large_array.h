// An allocator for large arrays that are written whole right after they are
// made, such as a dense QUBO matrix. Every block starts at zero, and
// `resize` keeps that zero instead of writing it again. A block of 4 MiB or more is mapped on its
// own and advised to use huge pages, so filling it costs a few page faults
// instead of one per 4 KiB page, and freeing it returns it to the system at
// once; smaller blocks come from `operator new`.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <limits>
#include <new>
#include <vector>

namespace ov::qubo {

template <class T>
struct LargeArrayAllocator {
  using value_type = T;
  static constexpr std::size_t kMapped = std::size_t{4} << 20;

  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapped) {
      // Zeroed like a mapped block, so that every block starts at zero.
      void* p = ::operator new(bytes);
      std::memset(p, 0, bytes);
      return static_cast<T*>(p);
    }
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    (void)::madvise(p, bytes, MADV_HUGEPAGE);  // advice only: without huge pages the block works as well
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapped) {
      ::operator delete(p);
    } else {
      ::munmap(p, bytes);
    }
  }
  // Elements made without a value keep the zero the block starts with: a
  // mapped block is never written twice to clear it. Elements given a value
  // are constructed as usual. Only a fresh block is zero: a list shrunk and
  // grown again within its capacity sees its old values, so such lists are
  // sized once.
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const LargeArrayAllocator&, const LargeArrayAllocator&) { return true; }
};

// A list of numbers in such memory.
using LargeF64Array = std::vector<double, LargeArrayAllocator<double>>;

}  // namespace ov::qubo
