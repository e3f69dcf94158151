// A model decoded from a zstd frame without ever holding its whole message
// (a message with a group field, which no writer makes, is held whole from
// the group on).
// The message of a model is mostly the left sides of its constraints, and a
// left side's dense lists run up to its highest id, so the decompressed
// message may be thousands of times the size of the model it describes. Two
// passes over the decompressed stream replace holding it:
//  1. The whole stream is decompressed (so a frame that fails, fails here,
//     before anything is decoded, as it does when decompressed whole; it is
//     then decompressed whole, for zstd's very text) and copied, except
//     that each record the model's field tables hold apart (the left sides
//     of a constraints record) is cut to its first few bytes, its place in
//     the stream noted (streamed_copy.h).
//  2. The model is decoded from that copy by the one model reader; each
//     left side, when its turn comes, is read from a second decompression of
//     the stream, one at a time.
// The copy fails wherever and however the whole message fails: the reader is
// forward-only; a record cut short is one it takes whole without looking
// inside, and what it reads before one finds as many bytes after it as the
// few it may look past its end; anything the pass does not follow (a group,
// a key or varint the reader would refuse) is copied as it stands from there
// on, and a record running past its end is kept only as far as such a look
// needs. Each left side is the same bytes either way, so the result, object
// or error, is the one the whole message gives.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/model/model.h"
#include "serializer/decoded.h"
#include "serializer/envelope.h"
#include "serializer/zstd_stream.h"

namespace ov {

// The model of the message inside the zstd frame `frame`, read in two passes
// as above; a failing frame fails with zstd's text, as `zstd_decompress`.
// `window` is the size of the pieces decompressed at a time.
Decoded<Model> decode_model_frame(std::string_view frame, std::size_t cap = kDecompressionCap,
                                  std::size_t window = kStreamWindow);

// Whether a compressed message in `frame` is worth reading streamed: the
// frame declares more than `stream_above` bytes (or no size) and, past an
// objective record at its start, still more than `stream_above` bytes. The
// streamed read holds everything but the left sides, the objective among
// it, so a message that is mostly its objective holds about as much either
// way, and decompressing once is the cheaper. Decompressing twice costs more
// than holding a small message: the 11 MB model of
// bench/core/serializer/message_bench.cpp reads in 1.6 times the time
// streamed (BM_ModelDecodeZstdStreamed against BM_ModelDecodeZstd3), while
// the 1.73 GB one of bench/python/serializer_bench.py reads in a fifth of
// it; below the bound the memory a whole read takes stays modest. The look
// at the start decompresses one zstd block.
inline constexpr std::size_t kStreamModelsAbove = std::size_t{64} << 20;
bool streams_model_frame(std::string_view frame, std::size_t stream_above = kStreamModelsAbove);

// The model of a whole blob: its envelopes read, then a compressed message
// read by `decode_model_frame` where `streams_model_frame` says so,
// decompressed whole and read at once otherwise.
Decoded<Model> decode_model_blob(std::string_view blob, std::size_t stream_above = kStreamModelsAbove);

}  // namespace ov
