// Where a message writer puts its bytes when the message is too large to be
// worth holding whole: piece by piece, each piece measured first and then
// written in full into the room the sink gives it. A sink into memory hands
// out the next bytes of one buffer of the message's exact size; a streaming
// sink (compression, the content hash) hands out one scratch buffer that it
// passes on and reuses, so it holds no more than the largest piece.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "error/internal_failure.h"
#include "serializer/wire/writer.h"

namespace ov::wire {

class PieceSink {
 public:
  // Room for the next piece, of exactly `n` bytes (n > 0).
  virtual std::span<char> room(std::size_t n) = 0;
  // The piece in the last room is complete.
  virtual void commit() = 0;

 protected:
  ~PieceSink() = default;
};

// Writes one piece of `n` bytes with `fill(WireWriter&)`; a piece that
// `fill` leaves short or overruns is an internal failure.
template <class F>
void write_piece(PieceSink& sink, std::size_t n, F&& fill) {
  if (n == 0) return;
  WireWriter w(sink.room(n));
  fill(w);
  w.finish_in_place();
  sink.commit();
}

// The pieces laid one after another into memory the caller owns.
class SpanSink final : public PieceSink {
 public:
  explicit SpanSink(std::span<char> out) : out_(out) {}
  std::span<char> room(std::size_t n) override {
    if (n > out_.size() - used_) fail("encoded size exceeds the measured size");
    last_ = n;
    return out_.subspan(used_, n);
  }
  void commit() override { used_ += last_; }
  // Every byte of the memory was written.
  void finish() const {
    if (used_ != out_.size()) fail("encoded size differs from the measured size");
  }

 private:
  std::span<char> out_;
  std::size_t used_ = 0;
  std::size_t last_ = 0;
};

// A sink that hands each piece on, by `take`, from one scratch buffer that
// grows to the largest piece and is then reused.
class StreamSink : public PieceSink {
 public:
  std::span<char> room(std::size_t n) override {
    if (scratch_.size() < n) scratch_.resize(n);
    last_ = n;
    return std::span<char>(scratch_.data(), n);
  }
  void commit() override {
    written_ += last_;
    take(std::string_view(scratch_.data(), last_));
  }
  std::size_t written() const { return written_; }

 protected:
  ~StreamSink() = default;
  virtual void take(std::string_view piece) = 0;

 private:
  std::string scratch_;
  std::size_t last_ = 0;
  std::size_t written_ = 0;
};

}  // namespace ov::wire
