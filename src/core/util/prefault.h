// Filling the pages of a large block ahead of writing it, and asking whether
// writing a page will fault. A fresh block's pages are mapped by the system
// one fault at a time as they are first written; asked for a whole range at
// once, it maps them in one call for much less per page. Only a hint:
// nothing observable depends on it, and a system that cannot do it is
// simply not asked. Where memory comes from, and whether it is asked for in
// huge pages, is large_buffer.h's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ov {

// Maps the whole pages inside [begin, begin + bytes) for writing, when there
// are enough of them to be worth a call. The caller is about to write all of
// them: a page mapped and never written is memory held for nothing.
void prefault_for_writing(void* begin, std::size_t bytes) noexcept;

// Whether the page holding `p` is mapped already: memory written before
// (freed and handed out again by the allocator), not a page the system maps,
// and clears, when it is first written. False where the system cannot tell.
bool page_mapped(const void* p) noexcept;

// Maps the room for the next `items` items past the end of `v` (as far as
// its capacity goes), ahead of that many about to be appended.
template <class Container>
void prefault_spare(Container& v, std::size_t items) {
  const std::size_t room = std::min(items, v.capacity() - v.size());
  prefault_for_writing(v.data() + v.size(), room * sizeof(*v.data()));
}

// The stretch of a large block mapped at a time when it is written from its
// start: mapped all at once, the first pages of a block larger than the
// cache would have left it (clearing them filled it) before they are
// written; a stretch at a time, each is written while still in the cache.
// Exercised by bench/core/environment_bench.cpp BM_AddVariables (10^6); not tuned.
inline constexpr std::size_t kPrefaultStretchBytes = std::size_t{1} << 18;

namespace detail {
// Grows `out` to `n` items a stretch at a time, mapping each stretch just
// before `grow(out, count)` appends its `count` items.
template <class T, class Grow>
std::vector<T> prefaulted_vector_by(std::size_t n, Grow grow) {
  std::vector<T> out;
  out.reserve(n);
  constexpr std::size_t kStretch = kPrefaultStretchBytes / sizeof(T) + 1;
  while (out.size() < n) {
    const std::size_t count = std::min(n - out.size(), kStretch);
    prefault_for_writing(out.data() + out.size(), count * sizeof(T));
    grow(out, count);
  }
  return out;
}
}  // namespace detail

// `std::vector<T>(n)` and `std::vector<T>(n, value)`, their pages mapped a
// stretch at a time just before it is filled: for large tables written
// whole as soon as they are made.
template <class T>
std::vector<T> prefaulted_vector(std::size_t n) {
  // A resize is a constant fill, which the compiler turns into one clearing.
  return detail::prefaulted_vector_by<T>(
      n, [](std::vector<T>& out, std::size_t count) { out.resize(out.size() + count); });
}
template <class T>
std::vector<T> prefaulted_vector(std::size_t n, const T& value) {
  return detail::prefaulted_vector_by<T>(
      n, [&value](std::vector<T>& out, std::size_t count) { out.insert(out.end(), count, value); });
}

}  // namespace ov
