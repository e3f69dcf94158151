// The piecewise twin of `zstd_decompress`. Each call decompresses into one
// fixed window (a size that stays in the cache, so nothing the size of the
// message is ever faulted in) and hands it out. The ends are those of the
// whole-record loop, step for step: success once all input is taken and the
// last frame is complete; "truncated" once all input is taken, zstd has no
// more to write and the frame is not complete; the cap once output has
// reached it and zstd is to be called again. Beyond those, each frame's
// content is held to the size its header declares.
#include "serializer/zstd_stream.h"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

namespace ov {

void ZstdStream::DctxDeleter::operator()(ZSTD_DCtx_s* d) const { ZSTD_freeDCtx(d); }

ZstdStream::ZstdStream(std::string_view frame, std::size_t cap, std::size_t window)
    : dctx_(ZSTD_createDCtx()),
      frame_(frame),
      cap_(cap),
      window_size_(std::max<std::size_t>(window, 1)),
      window_(new char[window_size_]) {
  if (!dctx_) throw std::bad_alloc();
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR && declared > cap) {
    error_ = DecompressionError{"decompressed data exceeds the size limit"};
    done_ = true;
  }
}

ZstdStream::~ZstdStream() = default;

std::string_view ZstdStream::next() {
  while (!done_) {
    const std::size_t room = std::min(window_size_, cap_ - total_);
    if (room == 0) {
      error_ = DecompressionError{"decompressed data exceeds the size limit"};
      done_ = true;
      break;
    }
    if (!in_frame_) {
      frame_declared_ = ZSTD_getFrameContentSize(frame_.data() + in_pos_, frame_.size() - in_pos_);
      frame_start_ = total_;
      in_frame_ = true;
    }
    ZSTD_inBuffer input{frame_.data(), frame_.size(), in_pos_};
    ZSTD_outBuffer output{window_.get(), room, 0};
    const std::size_t hint = ZSTD_decompressStream(dctx_.get(), &output, &input);
    in_pos_ = input.pos;
    if (ZSTD_isError(hint)) {
      error_ = DecompressionError{ZSTD_getErrorName(hint)};
      done_ = true;
      break;
    }
    total_ += output.pos;
    // zstd returns at the end of each frame, before it reads the next.
    if (hint == 0) {
      in_frame_ = false;
      if (frame_declared_ != ZSTD_CONTENTSIZE_UNKNOWN && frame_declared_ != ZSTD_CONTENTSIZE_ERROR &&
          total_ - frame_start_ != frame_declared_) {
        error_ = DecompressionError{ZSTD_getErrorString(ZSTD_error_corruption_detected)};
        done_ = true;
        break;
      }
    }
    // As the whole-record loop: a frame that has ended with the input is
    // complete even when it filled the window; with all input taken and room
    // left, zstd has written all it can.
    if (input.pos == input.size && (hint == 0 || output.pos < output.size)) {
      done_ = true;
      if (hint != 0) {
        error_ = DecompressionError{"incomplete zstd frame: data is truncated"};
        break;
      }
    }
    if (output.pos != 0) return std::string_view(window_.get(), output.pos);
  }
  return {};
}

}  // namespace ov
