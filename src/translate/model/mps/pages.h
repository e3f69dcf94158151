// The reader's large temporary blocks: a block of pages of the system's own,
// and a list that grows in such blocks and gives them back as its reader
// passes them.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/util/large_buffer.h"

namespace ov::mps {

// A block of pages taken from the operating system and given back the moment
// it is freed. Through the allocator a freed block would stay inside the
// process, in a hole the model's small allocations do not fill, and still
// count towards the reading's peak. Pages never written to cost nothing.
template <class T>
class PageBlock {
 public:
  PageBlock() = default;
  explicit PageBlock(std::size_t n)
      : data_(static_cast<T*>(large_buffer::allocate_pages(n * sizeof(T)))), bytes_(n * sizeof(T)) {}
  PageBlock(PageBlock&& o) noexcept : data_(std::exchange(o.data_, nullptr)), bytes_(std::exchange(o.bytes_, 0)) {}
  PageBlock& operator=(PageBlock&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = std::exchange(o.data_, nullptr);
      bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
  }
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;
  ~PageBlock() { reset(); }

  T* get() const { return data_; }
  T& operator[](std::size_t i) const { return data_[i]; }
  void reset() noexcept {
    large_buffer::release_pages(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
  }

 private:
  T* data_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace ov::mps

namespace ov::mps {

// A list that grows in blocks of fixed size, never copying what it holds,
// and can give back the blocks before a position once its reader is past
// them.
template <class T>
class BlockList {
 public:
  // Small enough that a reading of a few thousand rows already gives
  // blocks back, large enough that the mappings stay few.
  // Exercised by bench/core/translate/mps_reader_bench.cpp, BM_MpsBuild (mean model, 2^20 rows).
  static constexpr std::size_t kShift = 13;
  static constexpr std::size_t kBlock = std::size_t{1} << kShift;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return blocks_[i >> kShift][i & (kBlock - 1)]; }
  const T& operator[](std::size_t i) const { return blocks_[i >> kShift][i & (kBlock - 1)]; }
  T& back() { return (*this)[size_ - 1]; }

  void push_back(const T& value) {
    if ((size_ & (kBlock - 1)) == 0) blocks_.emplace_back(kBlock);
    new (&blocks_.back()[size_ & (kBlock - 1)]) T(value);
    ++size_;
  }
  // `n` default values, in blocks as needed.
  void resize(std::size_t n, const T& value = T()) {
    while (size_ < n) push_back(value);
  }
  // Gives back every block wholly before position `i`; those positions must
  // not be read again.
  void release_before(std::size_t i) {
    for (; released_ < blocks_.size() && (released_ + 1) * kBlock <= i; ++released_) blocks_[released_].reset();
  }

 private:
  static_assert(std::is_trivially_destructible_v<T>, "blocks are given back without destroying their items");
  std::vector<PageBlock<T>> blocks_;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
};

}  // namespace ov::mps
