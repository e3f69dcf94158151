// `Shared<T>`: one heap block holding an atomic reference count, a fair
// reader-writer lock and the value. Handles copy by bumping the count; the last
// handle destroys the value. Access goes through guards that hold the lock and
// their own handle, so the block outlives a guard even if every other handle
// is dropped meanwhile; a guard releases the lock first, then its handle.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

#include "core/util/rw_lock.h"

namespace ov {

template <class T>
class Shared;

template <class T>
class ReadGuard {
 public:
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;
  ~ReadGuard() { handle_.block_->lock.unlock_shared(); }
  const T& operator*() const { return handle_.block_->value; }
  const T* operator->() const { return &handle_.block_->value; }

 private:
  friend class Shared<T>;
  explicit ReadGuard(const Shared<T>& h) : handle_((h.block_->lock.lock_shared(), h)) {}
  Shared<T> handle_;
};

template <class T>
class WriteGuard {
 public:
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;
  ~WriteGuard() { handle_.block_->lock.unlock(); }
  T& operator*() const { return handle_.block_->value; }
  T* operator->() const { return &handle_.block_->value; }

 private:
  friend class Shared<T>;
  explicit WriteGuard(const Shared<T>& h) : handle_((h.block_->lock.lock(), h)) {}
  Shared<T> handle_;
};

template <class T>
class Shared {
 public:
  template <class... Args>
  static Shared make(Args&&... args) {
    return Shared(new Block(std::forward<Args>(args)...));
  }

  Shared(const Shared& o) noexcept : block_(o.block_) { retain(); }
  Shared(Shared&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  Shared& operator=(const Shared& o) noexcept {
    Shared copy(o);
    std::swap(block_, copy.block_);
    return *this;
  }
  Shared& operator=(Shared&& o) noexcept {
    std::swap(block_, o.block_);
    return *this;
  }
  // A moved-from handle (the common case when values move into containers)
  // is told apart here, without a call. Inlined into the destructors of
  // variants, this test draws a false "may be used uninitialized" from g++.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  ~Shared() {
    if (block_ != nullptr) release();
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

  ReadGuard<T> read() const { return ReadGuard<T>(*this); }
  WriteGuard<T> write() const { return WriteGuard<T>(*this); }

  // Two handles to one block: the same value, whatever its contents.
  bool same(const Shared& o) const { return block_ == o.block_; }
  // Whether the calling thread holds this value's lock.
  bool locked_by_this_thread() const { return block_->lock.held_by_this_thread(); }
  std::size_t use_count() const { return block_->refs.load(std::memory_order_relaxed); }

  // The value without taking the lock: for fields that never change after
  // construction, or for a caller that knows no other thread takes the lock
  // while it reads and has checked that it does not hold it itself
  // (`locked_by_this_thread`).
  const T& unlocked() const { return block_->value; }

 private:
  friend class ReadGuard<T>;
  friend class WriteGuard<T>;

  struct Block {
    template <class... Args>
    explicit Block(Args&&... args) : value(std::forward<Args>(args)...) {}
    std::atomic<std::size_t> refs{1};
    RwLock lock;
    T value;
  };

  explicit Shared(Block* b) : block_(b) {}
  void retain() const {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    block_ = nullptr;
  }

  Block* block_;

 public:
  // References counted ahead in one step, for a caller about to make many
  // handles at once: `take` hands each out without touching the shared
  // counter (an atomic step per handle costs more than the rest of making a
  // small expression), and those never taken are given back at the end.
  class Batch {
   public:
    Batch(const Shared& of, std::size_t n) : block_(of.block_), left_(of.block_ != nullptr ? n : 0) {
      if (left_ > 0) block_->refs.fetch_add(left_, std::memory_order_relaxed);
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch() {
      if (left_ > 0 && block_->refs.fetch_sub(left_, std::memory_order_acq_rel) == left_) delete block_;
    }
    std::size_t left() const { return left_; }
    // A handle to the block: one counted ahead while any is left, else an ordinary copy.
    Shared take() {
      Shared handle(block_);
      if (left_ == 0) {
        handle.retain();
      } else {
        --left_;
      }
      return handle;
    }

   private:
    Block* block_;
    std::size_t left_;
  };
};

}  // namespace ov
