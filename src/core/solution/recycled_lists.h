// Value lists of dropped columns, kept a while for columns built later. A
// large list is a mapping of its own: the system clears each of its pages
// when it is first written and unmaps them all when it is freed, which is
// about a fifth of building a solution of 10^6 samples of 20 variables from
// an array or from bit strings (solution_bench). A column of that size built
// after one was dropped takes the dropped one's list instead, its pages
// mapped already. What is kept is bounded: at most kMaxLists lists and
// kMaxBytes bytes, the oldest let go first; a list smaller than kMinBytes
// is freed at once, since the allocator reuses such blocks by itself.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace ov::recycled_lists {

// The smallest list kept, the most bytes and lists held. Exercised by
// bench/python/solution_bench.py W6 (columns of 10^6 values made run after run); not tuned.
inline constexpr std::size_t kMinBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
inline constexpr std::size_t kMaxLists = 64;

// An empty list with room for at least n values: the smallest kept list
// that has it and is at most twice that large. None when no kept list fits.
std::optional<std::vector<double>> take(std::size_t n);

// Keeps `list`, emptied, when it is large enough to be worth it; frees it
// otherwise.
void give(std::vector<double>&& list) noexcept;

// The bytes of room kept, and letting all of it go (tests).
std::size_t kept_bytes();
void clear();

}  // namespace ov::recycled_lists
