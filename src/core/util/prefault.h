// Mapping the pages of a large block ahead of writing it. A fresh block's
// pages are mapped by the system one fault at a time as they are first
// written; asked for a whole range at once, it maps them in one call for
// much less per page. Only a hint: nothing observable depends on it, and a
// system that cannot do it is simply not asked.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ov {

// Maps the whole pages inside [begin, begin + bytes) for writing, when there
// are enough of them to be worth a call. The caller is about to write all of
// them: a page mapped and never written is memory held for nothing.
void prefault_for_writing(void* begin, std::size_t bytes) noexcept;

// Asks for the whole huge pages inside [begin, begin + bytes) to be mapped
// as such when they are first written: one fault (and one page to clear
// and later unmap) per 2 MiB instead of per 4 KiB, for a large block about
// to be written whole. A system that maps huge pages only on request is
// asked; one that cannot ignores it.
void advise_huge_pages(void* begin, std::size_t bytes) noexcept;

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

// Below this size a block is not worth a huge-page hint. It is glibc's
// largest threshold for serving a block by a mapping of its own: a smaller
// block is, once the allocator has seen one like it freed, carved from the
// heap, whose pages are mapped already and which a hint would only split.
// A larger one is a fresh mapping, mapped a page at a time as it is first
// written and handed back whole when freed. The hint's gain: see `copy_advised`.
inline constexpr std::size_t kHugePageHintBytes = std::size_t{32} << 20;

// Asks for huge pages (as `advise_huge_pages`) for [begin, begin + bytes), a
// block about to be written whole, only when it is large enough to be a fresh
// mapping.
inline void advise_huge_pages_if_fresh(void* begin, std::size_t bytes) noexcept {
  if (bytes >= kHugePageHintBytes) [[unlikely]] advise_huge_pages(begin, bytes);
}

// A copy of `source`, its block advised as above before the copy fills it.
// The largest per-variable copy (64-byte variable records, 32 MB at 512k
// variables) costs half with it: deep clones at 512k / 2M variables, 24 / 116
// ms before, 13 / 65 ms after (bench/core/model/deep_clone_bench.cpp sizes).
template <class T>
std::vector<T> copy_advised(const std::vector<T>& source) {
  std::vector<T> out;
  out.reserve(source.size());
  advise_huge_pages_if_fresh(out.data(), source.size() * sizeof(T));
  out.insert(out.end(), source.begin(), source.end());
  return out;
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
