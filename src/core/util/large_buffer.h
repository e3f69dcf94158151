// Where the module's large buffers come from, and the one place that maps
// memory or asks for huge pages. One rule, by size: room from
// kOwnMappingBytes on is a mapping of its own, and room below it the
// allocator's; room that is written whole in the call that makes it is
// prepared for huge pages from kHugePageBytes on, where it is fresh.
// - Below kOwnMappingBytes, the allocator's heap serves a size again once
//   it was freed, where a mapping of its own is faulted and cleared anew on
//   every call: merging two halves of 5 x 10^5 samples of 64 columns (8 MB
//   each) on such mappings took 1.33-1.52 times as long as on an earlier
//   build's plain lists, from the allocator 0.84-0.91 times
//   (aggregate_bench's BM_MergeHalves, by
//   bench/python/memory_regression_bench.py). From kOwnMappingBytes on,
//   which the allocator too maps anew each time, it is a mapping of its own
//   on huge pages.
// - Room written whole in one call: buffers made together at their size (a
//   `BufferBlock`: the columns of a solution being built or decoded), a list
//   made once at its size that asks for room of its own (`list_with_room`:
//   a row-grouping table, packed bit strings, an encoded solution's reals),
//   and a zeroed buffer (`allocate_zeroed`: the triangle of a QUBO export).
//   Where the allocator takes it fresh from the system (a new process, or a
//   heap grown for it), it is prepared before it is written: from
//   kHugePageBytes on, its whole huge pages are marked for huge pages, as
//   NumPy does for its large arrays, so that they fault one 2 MiB page at a
//   time instead of one per 4 KiB (a block is whole huge pages on their
//   boundaries, all of it); a zeroed buffer's small pages (at its ends, or
//   all of it below a huge page) are mapped for writing in one call, since
//   the export adds into its cells, and a first read maps the zero page,
//   which the write after it faults again. Room handed out again is mapped
//   already and used as it is. The first export of a model of 2000 binary
//   variables in a process, after its 32 MB input was freed, takes 6.5-6.8
//   ms of CPU time with 1,020 faults, where a triangle of the allocator's
//   unprepared took 15.0 ms with 8,500 and a mapping of its own 7.7 ms with
//   1,350; the calls after it, memory given back before each, 4.9-5.3 ms
//   against 14.2 and 6.2 ms; at 1000 variables 1.6 ms first, against 3.5
//   and 2.6 ms (bench/python/qubo_regression_bench.py Q3). A solution's
//   columns on a mapping of their own were faulted and cleared anew on every
//   call: `from_counts` of 10^5 strings of 20 spent a quarter of each call
//   clearing pages, and takes 0.64-0.72 times as long with its columns on
//   the allocator's room (bench/python/solution_regression_bench.py R6).
// - A plain list of the allocator's from kOwnMappingBytes on is a fresh
//   mapping of the allocator's: `copy_advised` and
//   `advise_huge_pages_if_fresh` ask for huge pages for it before it is
//   filled.
// - Pages of the system's own (`allocate_pages`), returned the moment they
//   are freed, for a reader whose freed blocks must not count towards its
//   peak.
// - Many small lists made in one call, a few MB together (the rows of a
//   dense QUBO import), are the allocator's too, each list its own; where
//   the allocator would take their room fresh from the system, it is marked
//   for huge pages first (`advise_fresh_room`). The first import of a
//   2000 x 2000 triangle in a process (32 MB of rows on a heap grown for
//   them) faulted 7,900 pages in 20 ms of CPU time, 740 in 14.5 ms with the
//   mark; the calls after it take 6-7 ms
//   (bench/python/qubo_regression_bench.py import_first).
// Every mapping follows one rule: from a huge page on it is whole huge pages
// on their boundaries, marked for huge pages; a smaller one is small pages
// only. A mapping goes back to the system when freed: no freed mapping is
// kept for reuse, so that nothing stays mapped after the work (what goes
// back to the allocator is its to keep or return). The huge pages are a
// hint: the system may map small ones, and nothing observable depends on it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace ov {

namespace large_buffer {

// The size of a huge page, not a tuning threshold: room written whole in one
// call is prepared for huge pages from here, once it holds a whole huge page
// (a block on that page's boundary), and every mapping from here is placed
// and advised so.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// The one threshold for room of its own: glibc maps every block from this
// size anew (its mapping threshold rises with freed blocks up to 32 MiB),
// and serves smaller ones from its heap once one has been freed. So a
// buffer or block of its own is a mapping from here and the allocator's
// below it (a list copied, grown or made again call after call meets memory
// in place, where a mapping of its own is faulted and cleared again on
// every call), and a plain list of the allocator's is advised for huge pages
// from here only (a smaller one is carved from the heap, whose pages are
// mapped already and which the hint would only split).
inline constexpr std::size_t kOwnMappingBytes = std::size_t{32} << 20;
// A buffer of its own from kLineAlignedBytes on starts on a cache line, as
// a block's stretches do: the evaluation kernels read a column with 32- and
// 64-byte loads, each of which spans two lines when the column starts 16
// bytes into one (as the allocator's blocks do, a mapped one 16 bytes into
// its page). Columns of 10^5 samples evaluated on 100 variables take 0.86-0.90
// of the time on lines (evaluate_bench's BM_EvaluateManySamples); lists of a
// few kB read whole are as fast as in the build whose buffers all started
// on lines (BM_MapBackColumnsReadOnly, by
// bench/python/memory_regression_bench.py). Below it a list is the
// allocator's as it comes: aligning costs the allocator a split per call,
// which lists of a few values made call after call would pay for nothing.
inline constexpr std::size_t kCacheLine = 64;
inline constexpr std::size_t kLineAlignedBytes = std::size_t{4} << 10;

// `bytes` of memory aligned for any type, on a cache line from
// kLineAlignedBytes on and a mapping from kOwnMappingBytes on;
// std::bad_alloc when there is none.
void* allocate(std::size_t bytes);
// `bytes` of memory aligned for any type, every byte zero (for arrays
// filled only in part), a mapping from kOwnMappingBytes on. Below, the
// allocator's zeroed memory, which skips clearing the pages it maps afresh,
// prepared as above when fresh: no cache line is promised.
void* allocate_zeroed(std::size_t bytes);
// Frees what `allocate(bytes)` or `allocate_zeroed(bytes)` gave.
void release(void* p, std::size_t bytes) noexcept;

// `bytes` of pages of the system's own (zero, aligned to a page), given back
// to it the moment `release_pages` frees them, and null for none; a
// smaller-than-huge-page request stays small pages. For a reader whose
// freed blocks must not count towards its peak, as a hole in the
// allocator's heap would. std::bad_alloc when there are none.
void* allocate_pages(std::size_t bytes);
// Frees what `allocate_pages(bytes)` gave.
void release_pages(void* p, std::size_t bytes) noexcept;

// Asks for huge pages for the room the allocator hands out next, about
// `bytes` of it, when that room is fresh from the system: it is asked for
// as one block, whose middle page is looked at and, if not mapped yet, the
// block is marked, then freed, so that the lists made next are carved from
// marked room. A heap grown for many small lists is otherwise faulted one
// 4 KiB page at a time. Room the allocator holds already is left as it is.
// An allocator that has not yet freed a block this large maps it anew
// instead, and the advice goes back to the system with it: the lists then
// meet small pages as without the call. Only a hint: what the allocator
// does with the room is its own.
void advise_fresh_room(std::size_t bytes) noexcept;

// Asks for the whole huge pages inside [begin, begin + bytes) to be mapped
// as such when they are first written: one fault (and one page to clear
// and later unmap) per 2 MiB instead of per 4 KiB, for a large block about
// to be written whole. A system that maps huge pages only on request is
// asked; one that cannot ignores it.
void advise_huge_pages(void* begin, std::size_t bytes) noexcept;

}  // namespace large_buffer

// One room from which several buffers take their stretches, in order: a
// mapping from kOwnMappingBytes on, else the allocator's, from
// kHugePageBytes on whole huge pages on their boundaries. A stretch is
// never given back on its own: the room goes when the last buffer that took
// from it (or the last handle) is dropped. Shared by counted handles;
// taking is safe from several threads.
class BufferBlock {
  // Stretches start on a cache line, so that two buffers never share one.
  static constexpr std::size_t kAlign = 64;

 public:
  // A handle to a new block of room for at least `bytes`; std::bad_alloc
  // when there is no memory for it.
  class Handle;
  static Handle make(std::size_t bytes);
  // The room a stretch of `bytes` takes in a block: block sizes are sums of these.
  static constexpr std::size_t room_for(std::size_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }
  // A block for `count` buffers of `bytes_each` made together, when their
  // room comes to a huge page's worth; else no block (each buffer is then one
  // of the allocator's, where a block would only round it up).
  static Handle for_buffers(std::size_t count, std::size_t bytes_each);

  // The next `bytes` of the block (aligned for any type), or null when too
  // few are left (and for none).
  void* take(std::size_t bytes) noexcept;
  bool holds(const void* p) const noexcept {
    const auto* c = static_cast<const char*>(p);
    return c >= base_ && c < base_ + size_;
  }

 private:
  BufferBlock(char* base, std::size_t size) : base_(base), size_(size) {}
  char* base_;
  std::size_t size_;
  std::atomic<std::size_t> used_{0};
  std::atomic<std::size_t> refs_{1};
  friend class Handle;
};

class BufferBlock::Handle {
 public:
  Handle() = default;
  Handle(const Handle& o) noexcept : block_(o.block_) {
    if (block_ != nullptr) block_->refs_.fetch_add(1, std::memory_order_relaxed);
  }
  Handle(Handle&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  Handle& operator=(Handle o) noexcept {
    std::swap(block_, o.block_);
    return *this;
  }
  ~Handle() { drop(); }

  BufferBlock* get() const { return block_; }
  friend bool operator==(const Handle& a, const Handle& b) { return a.block_ == b.block_; }

 private:
  explicit Handle(BufferBlock* b) : block_(b) {}
  void drop() noexcept;
  BufferBlock* block_ = nullptr;
  friend class BufferBlock;
};

// What `BufferAllocator::construct` leaves uninitialised (see
// `append_uninitialized`). It converts to any trivial type only because a
// list's insert compiles an assignment from it, which an append at the end
// never runs.
struct Uninitialized {
  template <class T>
    requires std::is_trivial_v<T>
  operator T() const noexcept {
    return T{};
  }
};

// The allocator of the module's large lists: from its block while that has
// room, else from `large_buffer`. A copy of a list made with it does not
// take from the block (it is a list of its own, whose room is its own).
template <class T>
class BufferAllocator {
 public:
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  BufferAllocator() noexcept = default;
  explicit BufferAllocator(BufferBlock::Handle block) noexcept : block_(std::move(block)) {}
  // A moved allocator stays equal to its source, as lists require: moves copy.
  BufferAllocator(const BufferAllocator&) noexcept = default;
  BufferAllocator& operator=(const BufferAllocator&) noexcept = default;
  template <class U>
  BufferAllocator(const BufferAllocator<U>& o) noexcept : block_(o.block()) {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    if (block_.get() != nullptr) {
      if (void* p = block_.get()->take(n * sizeof(T))) return static_cast<T*>(p);
    }
    return static_cast<T*>(large_buffer::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    // A stretch of the block stays with it until the block goes.
    if (block_.get() != nullptr && block_.get()->holds(p)) return;
    large_buffer::release(p, n * sizeof(T));
  }
  BufferAllocator select_on_container_copy_construction() const { return BufferAllocator(); }
  // An element made from the tag is left uninitialised; every other
  // construction is the list's usual one.
  template <class U>
    requires std::is_trivial_v<U>
  void construct(U* p, Uninitialized) noexcept {
    ::new (static_cast<void*>(p)) U;
  }

  const BufferBlock::Handle& block() const { return block_; }
  friend bool operator==(const BufferAllocator& a, const BufferAllocator& b) { return a.block_ == b.block_; }

 private:
  BufferBlock::Handle block_;
};

// Asks for huge pages (as `large_buffer::advise_huge_pages`) for [begin,
// begin + bytes), a list of the allocator's about to be written whole, only
// when it is large enough to be a fresh mapping.
inline void advise_huge_pages_if_fresh(void* begin, std::size_t bytes) noexcept {
  if (bytes >= large_buffer::kOwnMappingBytes) [[unlikely]] large_buffer::advise_huge_pages(begin, bytes);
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

// A list of floats whose room comes from the large buffers.
using ValueList = std::vector<double, BufferAllocator<double>>;

// An empty list with room for n elements, which a block of its own holds
// when it comes to a huge page's worth: for a list made once at its size and
// filled in one call, whose room, fresh from the system in a new process,
// faults in huge pages. A list that grows past n moves to room of its own;
// the block is freed with the list.
template <class T>
std::vector<T, BufferAllocator<T>> list_with_room(std::size_t n) {
  if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
  std::vector<T, BufferAllocator<T>> list{BufferAllocator<T>(BufferBlock::for_buffers(1, n * sizeof(T)))};
  list.reserve(n);
  return list;
}

// The same floats in the same order as a plain list, compared as `==`
// compares lists (NaN equals nothing).
inline bool operator==(const ValueList& a, const std::vector<double>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

namespace large_buffer {

// The position among n tags `append_uninitialized` inserts: each reads as
// the one tag.
struct Tags {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Uninitialized;
  using difference_type = std::ptrdiff_t;
  using pointer = const Uninitialized*;
  using reference = Uninitialized;
  difference_type at;
  Uninitialized operator*() const noexcept { return {}; }
  Tags& operator++() noexcept { return ++at, *this; }
  Tags operator++(int) noexcept { return {at++}; }
  Tags& operator--() noexcept { return --at, *this; }
  Tags& operator+=(difference_type d) noexcept { return at += d, *this; }
  difference_type operator-(const Tags& o) const noexcept { return at - o.at; }
  bool operator==(const Tags&) const noexcept = default;
};

}  // namespace large_buffer

// Appends n elements left uninitialised to `list` and returns the first: for
// a stretch that is written whole right after, which `resize` would first
// fill with zeros (a second pass over memory that is often fresh). The
// elements are made by the tag's `construct` through an insert of n tags.
template <class T>
  requires std::is_trivial_v<T>
T* append_uninitialized(std::vector<T, BufferAllocator<T>>& list, std::size_t n) {
  const std::size_t from = list.size();
  list.insert(list.end(), large_buffer::Tags{0}, large_buffer::Tags{static_cast<std::ptrdiff_t>(n)});
  return list.data() + from;
}

}  // namespace ov
