// The storage of a linear part: a vector of (id, bias) terms that keeps up to
// two terms inside itself and moves to the heap beyond that. Most rows of a
// model read from a file name one or two variables (bounds, differences,
// links), and a heap block per row would cost more than the terms it holds.
// It answers the part of `std::vector`'s interface the core uses; iterators
// are pointers, invalidated by any growth, as a vector's are.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "core/util/large_buffer.h"

namespace ov {

using VarId = std::uint32_t;

// One linear term, or one column of a quadratic row.
struct OneVarTerm {
  VarId idx;
  double bias;
  friend bool operator==(const OneVarTerm&, const OneVarTerm&) = default;
};

class TermVector {
  static_assert(std::is_trivially_copyable_v<OneVarTerm>);
  // Terms kept inside the expression. Exercised by
  // bench/core/translate/model_memory_bench.cpp BM_MeanModelBuild (two-term rows); not tuned.
  static constexpr std::uint32_t kInline = 2;

 public:
  using value_type = OneVarTerm;
  using iterator = OneVarTerm*;
  using const_iterator = const OneVarTerm*;

  TermVector() noexcept = default;
  TermVector(const TermVector& other) { assign(other.data(), other.size_); }
  TermVector(TermVector&& other) noexcept { take(other); }
  TermVector& operator=(const TermVector& other) {
    if (this != &other) {
      size_ = 0;
      assign(other.data(), other.size_);
    }
    return *this;
  }
  TermVector& operator=(TermVector&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~TermVector() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  const OneVarTerm* data() const { return on_heap() ? heap_ : inline_; }
  OneVarTerm* data() { return on_heap() ? heap_ : inline_; }
  const OneVarTerm* begin() const { return data(); }
  const OneVarTerm* end() const { return data() + size_; }
  OneVarTerm* begin() { return data(); }
  OneVarTerm* end() { return data() + size_; }
  const OneVarTerm& operator[](std::size_t i) const { return data()[i]; }
  OneVarTerm& operator[](std::size_t i) { return data()[i]; }
  const OneVarTerm& front() const { return data()[0]; }
  const OneVarTerm& back() const { return data()[size_ - 1]; }
  OneVarTerm& back() { return data()[size_ - 1]; }
  operator std::span<const OneVarTerm>() const { return {data(), size_}; }
  friend bool operator==(const TermVector& a, const TermVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

  void reserve(std::size_t n) {
    if (n > capacity_) reallocate(n);
  }
  void clear() { size_ = 0; }

  void push_back(const OneVarTerm& t) {
    if (size_ == capacity_) grow();
    data()[size_++] = t;
  }
  void pop_back() { --size_; }

  // Inserts `t` before `pos` (a pointer into this vector, or `end()`) and
  // returns where it now is.
  OneVarTerm* insert(const OneVarTerm* pos, const OneVarTerm& t) {
    const std::size_t at = static_cast<std::size_t>(pos - data());
    if (size_ == capacity_) grow();
    OneVarTerm* d = data();
    std::memmove(d + at + 1, d + at, (size_ - at) * sizeof(OneVarTerm));
    d[at] = t;
    ++size_;
    return d + at;
  }

  // Appends the terms of [first, last), which must not lie in this vector.
  void append(const OneVarTerm* first, const OneVarTerm* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    reserve(size_ + n);
    std::memcpy(data() + size_, first, n * sizeof(OneVarTerm));
    size_ += static_cast<std::uint32_t>(n);
  }

 private:
  bool on_heap() const { return capacity_ > kInline; }

  // Doubles the room, as a vector grows.
  void grow() { reallocate(std::max<std::size_t>(2 * std::size_t{capacity_}, 4)); }

  void reallocate(std::size_t n) {
    // Ids are 32-bit, so a part never holds more distinct terms than this.
    if (n > UINT32_MAX) throw std::length_error("too many linear terms");
    auto* fresh = static_cast<OneVarTerm*>(::operator new(n * sizeof(OneVarTerm)));
    std::memcpy(fresh, data(), size_ * sizeof(OneVarTerm));
    release();
    heap_ = fresh;
    capacity_ = static_cast<std::uint32_t>(n);
  }

  void release() {
    if (on_heap()) ::operator delete(heap_);
    capacity_ = kInline;
  }

  void assign(const OneVarTerm* src, std::size_t n) {
    reserve(n);
    // An objective over 2M variables is a 32 MB block: see `copy_advised`.
    advise_huge_pages_if_fresh(data(), n * sizeof(OneVarTerm));
    std::memcpy(data(), src, n * sizeof(OneVarTerm));
    size_ = static_cast<std::uint32_t>(n);
  }

  // Takes `other`'s terms and leaves it empty with inline room.
  void take(TermVector& other) noexcept {
    size_ = other.size_;
    capacity_ = other.capacity_;
    // The whole storage in one fixed-size copy, whichever form it holds: a
    // move is a few register moves, not a call sized by the terms.
    std::memcpy(static_cast<void*>(inline_), static_cast<const void*>(other.inline_), sizeof inline_);
    other.size_ = 0;
    other.capacity_ = kInline;
  }

  // Zeroed at construction, so that a move's whole-storage copy never reads
  // indeterminate bytes.
  union {
    OneVarTerm* heap_;
    OneVarTerm inline_[kInline] = {};
  };
  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInline;
};

}  // namespace ov
