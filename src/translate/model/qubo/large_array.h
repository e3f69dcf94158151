// An allocator for large arrays that are written whole right after they are
// made, such as a dense QUBO matrix, most of whose cells stay zero. Its
// memory comes from the large buffers (core/util/large_buffer.h) cleared,
// and `resize` keeps that zero instead of writing it again: the allocator
// skips clearing pages it takes fresh from the system, and a fresh mapping
// is cleared by the system as its pages fault in, so the zero cells of a
// large matrix are written once, not twice.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "core/util/large_buffer.h"

namespace ov::qubo {

template <class T>
struct LargeArrayAllocator {
  using value_type = T;

  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / 2 / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(large_buffer::allocate_zeroed(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { large_buffer::release(p, n * sizeof(T)); }
  // Elements made without a value keep the zero the block starts with.
  // Elements given a value are constructed as usual. Only a fresh block is
  // zero: a list shrunk and grown again within its capacity sees its old
  // values, so such lists are sized once.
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
