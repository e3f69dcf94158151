// An allocator for large arrays that are written whole right after they are
// made, such as a dense QUBO matrix. Every block starts at zero, and
// `resize` keeps that zero instead of writing it again. A block of 4 MiB or
// more is mapped on its own, in whole huge pages on a huge-page boundary, and
// advised to use them, so filling it costs a few page faults instead of one
// per 4 KiB page (a mapping that merely starts on a small-page boundary gets
// huge pages only where whole aligned ones fit), and freeing it returns it to
// the system at once; smaller blocks come from `operator new`.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <limits>
#include <new>
#include <vector>

namespace ov::qubo {

template <class T>
struct LargeArrayAllocator {
  using value_type = T;
  // Exercised by bench/core/translate/translate_bench.cpp, BM_ModelToQubo (dense QUBO of 4000 variables).
  static constexpr std::size_t kMapped = std::size_t{4} << 20;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // A mapped block's length: whole huge pages (no overflow: `allocate`
  // refuses lengths in the upper half of the address space).
  static constexpr std::size_t mapped_length(std::size_t bytes) {
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
  }

  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapped) {
      // Zeroed like a mapped block, so that every block starts at zero.
      void* p = ::operator new(bytes);
      std::memset(p, 0, bytes);
      return static_cast<T*>(p);
    }
    // One huge page more than needed is mapped, then the parts before the
    // first boundary and after the rounded-up length are given back.
    const std::size_t length = mapped_length(bytes);
    void* p = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    if (aligned != start) ::munmap(p, aligned - start);
    if (const std::size_t tail = kHugePage - (aligned - start)) {
      ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    void* block = reinterpret_cast<void*>(aligned);
    (void)::madvise(block, length, MADV_HUGEPAGE);  // advice only: without huge pages the block works as well
    return static_cast<T*>(block);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMapped) {
      ::operator delete(p);
    } else {
      ::munmap(p, mapped_length(bytes));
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
