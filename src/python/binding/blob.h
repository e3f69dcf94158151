// The Python side of encoded blobs: the `data` argument of the decode members
// (a `bytes` object or subclass, read in place), the `compress` and `level`
// arguments of the encode members, and the two envelope readers with a
// decompression failure raised as `OSError`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "python/binding/binding.h"
#include "python/binding/core_result.h"
#include "serializer/decoded.h"
#include "serializer/envelope.h"
#include "serializer/versionize.h"

namespace ov::py {

// Borrowed bytes; valid while the call's argument is.
struct BytesArg {
  std::string_view data;
};

template <>
struct FromPy<BytesArg> {
  static PyResult<BytesArg> convert(PyObject* o) {
    if (!PyBytes_Check(o)) return cast_error(o, "PyBytes");
    return BytesArg{std::string_view(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)))};
  }
};

// `compress=True`: absent means true, None means no compression.
using CompressArg = Given<std::optional<bool>>;
// `level=3`: absent or None means 3.
using LevelArg = Given<std::optional<std::int32_t>>;

inline std::optional<bool> compress_flag(const CompressArg& a) {
  return a.value ? *a.value : std::optional<bool>(true);
}
inline std::optional<std::int32_t> compress_level(const LevelArg& a) {
  return a.value ? *a.value : std::optional<std::int32_t>();
}

// The blob of `message` as a `bytes` object, or the compression error.
PyResult<Ref> encode_blob_bytes(std::string message, std::uint32_t version, const CompressArg& compress,
                                const LevelArg& level);

// The blob `writer` measured, as a `bytes` object: uncompressed, written
// straight into it; compressed, built and then copied. The object the writer
// was made from stays locked until this returns.
PyResult<Ref> blob_bytes(Result<serialize::BlobWriter> writer, const CompressArg& compress, const LevelArg& level);

// What a decoder gave, its failure raised: a decompression failure as
// `OSError` with zstd's text, a reader's error as its own exception.
template <class T>
PyResult<T> raise_decoded(Decoded<T> r) {
  if (r.ok()) return std::move(r).value();
  ReadFailure failure = std::move(r).failure();
  if (auto* e = std::get_if<DecompressionError>(&failure)) return PythonError::with_text(os_error, std::move(e->text));
  return to_py_err(std::get<Error>(std::move(failure)));
}

// Both envelopes read; a decompression failure is `OSError` with zstd's text.
PyResult<VersionedPayload> read_blob(std::string_view data);
// The same without copying a message stored uncompressed: valid while `data` is.
PyResult<BlobPayload> read_blob_in_place(std::string_view data);

// The docs of the encode and decode members, alike for every class that has
// them; a class may add a paragraph after the summary (`note`, starting with
// "\n\n") and to the encode members' last entry.
#define OV_ENCODE_DOC OV_ENCODE_DOC_NOTED("")
#define OV_ENCODE_DOC_NOTED(note)                                                                     \
  "Encode into bytes: a versioned blob, compressed with zstd unless told otherwise." note "\n\n"     \
  "Parameters\n----------\ncompress : bool or None, default True\n"                                   \
  "    Compress the blob; None or False stores it uncompressed.\n"                                    \
  "level : int or None, default 3\n    The zstd compression level (None: 3).\n\n"                    \
  "Returns\n-------\nbytes\n    The blob, which `decode` reads back.\n\n"                            \
  "Raises\n------\nPyCompressionError\n    If compression fails.\n"                                  \
  "PyUnsupportedOperationError\n    If the blob would take more than 2147483647 bytes before compression,\n" \
  "    the most a Protocol Buffers message may hold."
inline constexpr const char* kEncodeDoc = OV_ENCODE_DOC;
#define OV_DECODE_DOC_HEAD(note)                                     \
  "Read back an object from a blob written by `encode`." note "\n\n" \
  "Parameters\n----------\ndata : bytes\n    The blob.\n"
#define OV_DECODE_DOC_RAISES                                                                      \
  "\nReturns\n-------\nA new object of this class, also when called through a subclass.\n\n" \
  "Raises\n------\nPyDecodeError\n    If the blob holds no such object"
#define OV_DECODE_DOC_TAIL                             \
  ".\nOSError\n    If the blob does not decompress.\n" \
  "PyInternalPanicError\n    If the blob's layout version is newer than this module reads."
#define OV_DECODE_DOC_NOTED(note) OV_DECODE_DOC_HEAD(note) OV_DECODE_DOC_RAISES OV_DECODE_DOC_TAIL
inline constexpr const char* kDecodeDoc = OV_DECODE_DOC_NOTED("");
// For the objects that are decoded into an environment given with them.
inline constexpr const char* kDecodeIntoDoc =
    OV_DECODE_DOC_HEAD("")
    "env : PyEnvironment or bytes\n"
    "    The environment of the object's variables, or an environment's blob (from\n"
    "    `PyEnvironment.encode`), read into a new environment that no other object shares.\n"
    OV_DECODE_DOC_RAISES ",\n    or uses a variable that `env` does not hold" OV_DECODE_DOC_TAIL;

}  // namespace ov::py
