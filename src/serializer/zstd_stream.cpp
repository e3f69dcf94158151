// The one decompression loop and its two outputs. The windowed form
// decompresses into one fixed window (a size that stays in the cache, so
// nothing the size of the message is ever faulted in) and hands it out; the
// whole form grows one buffer from what the frame declares.
#include "serializer/zstd_stream.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

namespace ov {
namespace {

constexpr const char* kCapText = "decompressed data exceeds the size limit";

bool declares_size(unsigned long long declared) {
  return declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR;
}

}  // namespace

void ZstdLoop::DctxDeleter::operator()(ZSTD_DCtx_s* d) const { ZSTD_freeDCtx(d); }

ZstdLoop::ZstdLoop(std::string_view frame, std::size_t cap, bool hold_to_declared)
    : dctx_(ZSTD_createDCtx()), frame_(frame), hold_to_declared_(hold_to_declared) {
  if (!dctx_) throw std::bad_alloc();
  // A frame that declares more than the cap fails before anything is written.
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declares_size(declared) && declared > cap) stop(kCapText);
}

ZstdLoop::~ZstdLoop() = default;

void ZstdLoop::stop(std::string text) {
  failure_ = DecompressionError{std::move(text)};
  done_ = true;
}

std::size_t ZstdLoop::step(char* dst, std::size_t room) {
  if (done_) return 0;
  if (room == 0) {
    stop(kCapText);
    return 0;
  }
  if (hold_to_declared_ && !in_frame_) {
    frame_declared_ = ZSTD_getFrameContentSize(frame_.data() + in_pos_, frame_.size() - in_pos_);
    frame_start_ = total_;
    in_frame_ = true;
  }
  ZSTD_inBuffer input{frame_.data(), frame_.size(), in_pos_};
  ZSTD_outBuffer output{dst, room, 0};
  const std::size_t hint = ZSTD_decompressStream(dctx_.get(), &output, &input);
  in_pos_ = input.pos;
  if (ZSTD_isError(hint)) {
    stop(ZSTD_getErrorName(hint));
    return 0;
  }
  total_ += output.pos;
  // zstd returns at the end of each frame, before it reads the next.
  if (hint == 0 && hold_to_declared_) {
    in_frame_ = false;
    if (declares_size(frame_declared_) && total_ - frame_start_ != frame_declared_) {
      stop(ZSTD_getErrorString(ZSTD_error_corruption_detected));
      return 0;
    }
  }
  // A frame that has ended with the input is complete, even when it filled
  // the room exactly (calling again would open a new frame); with all input
  // taken and room left, zstd has written everything it can, and a non-zero
  // hint means the last frame wants more input than there is.
  if (input.pos == input.size && (hint == 0 || output.pos < output.size)) {
    done_ = true;
    if (hint != 0) {
      stop("incomplete zstd frame: data is truncated");
      return 0;
    }
  }
  return output.pos;
}

Decoded<Unit> ZstdLoop::end() && {
  if (!done_) fail("a decompression asked for its end while it runs");
  if (failure_) return std::move(*failure_);
  return Unit{};
}

Decoded<std::string> zstd_decompress(std::string_view frame, std::size_t cap) {
  ZstdLoop loop(frame, cap, false);
  std::string out;
  if (!loop.done()) {
    // Start from what the frame claims, bounded by the cap and by a modest
    // first guess, so a lying header cannot demand the memory up front.
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    std::size_t initial = ZSTD_DStreamOutSize();
    if (declares_size(declared)) {
      // Trusted as far as the frame's own size can back it: zstd frames of
      // real data rarely shrink below 1/128 of their content; beyond that the
      // buffer grows only as output actually arrives. Exercised by
      // bench/core/serializer/message_bench.cpp BM_ModelDecodeZstd3; not tuned.
      const std::size_t backed = std::max<std::size_t>(std::size_t{1} << 20, frame.size() * 128);
      initial = std::min<std::size_t>(static_cast<std::size_t>(declared) + 1, backed);
    }
    // Never more room than the cap, as the window is never given more: zstd
    // writes all the room it has, and a frame of no declared size would
    // otherwise get its first step's worth whatever the cap.
    out.resize(std::min(std::max<std::size_t>(initial, 1), cap));
  }
  std::size_t pos = 0;
  while (!loop.done()) {
    if (pos == out.size() && out.size() < cap) out.resize(std::min(cap, out.size() * 2));
    pos += loop.step(out.data() + pos, out.size() - pos);
  }
  OV_DECODED_TRY(Unit whole, std::move(loop).end());
  (void)whole;
  out.resize(pos);
  return out;
}

ZstdStream::ZstdStream(std::string_view frame, std::size_t cap, std::size_t window)
    : loop_(frame, cap, true), cap_(cap), window_size_(std::max<std::size_t>(window, 1)), window_(new char[window_size_]) {}

std::string_view ZstdStream::next() {
  while (!loop_.done()) {
    const std::size_t room = std::min(window_size_, cap_ - loop_.total());
    const std::size_t written = loop_.step(window_.get(), room);
    if (written != 0) return std::string_view(window_.get(), written);
  }
  return {};
}

Decoded<Unit> ZstdStream::finish() && {
  while (!next().empty()) {
  }
  return std::move(loop_).end();
}

}  // namespace ov
