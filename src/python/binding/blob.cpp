/*
 * Builds Python bytes from encoded blobs and reads blobs back, with core failures turned into
 * Python errors by `to_py_err` and decoded envelopes by `raise_decoded`.
 */
#include "python/binding/blob.h"

#include "python/binding/exceptions.h"

namespace ov::py {

PyResult<Ref> encode_blob_bytes(std::string message, std::uint32_t version, const CompressArg& compress,
                                const LevelArg& level) {
  Result<std::string> blob =
      encode_blob(std::move(message), version, compress_flag(compress), compress_level(level));
  if (!blob.ok()) return to_py_err(std::move(blob).error());
  return checked_new(PyBytes_FromStringAndSize(blob->data(), static_cast<Py_ssize_t>(blob->size())));
}

PyResult<Ref> blob_bytes(Result<serialize::BlobWriter> writer, const CompressArg& compress, const LevelArg& level) {
  if (!writer.ok()) return to_py_err(std::move(writer).error());
  // An absent or false compression flag takes the direct path; only a set flag goes through
  // `encode`.
  if (!compress_flag(compress).value_or(false)) {
    // A null source makes an uninitialised bytes object of exactly the writer's size, which
    // `write` then fills in place, so no intermediate string is built.
    OV_PY_TRY(Ref bytes, checked_new(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(writer->size()))));
    writer->write(std::span<char>(PyBytes_AS_STRING(bytes.get()), writer->size()));
    return bytes;
  }
  Result<std::string> blob = writer->encode(compress_flag(compress), compress_level(level));
  if (!blob.ok()) return to_py_err(std::move(blob).error());
  return checked_new(PyBytes_FromStringAndSize(blob->data(), static_cast<Py_ssize_t>(blob->size())));
}

PyResult<VersionedPayload> read_blob(std::string_view data) { return raise_decoded(read_envelopes(data)); }

PyResult<BlobPayload> read_blob_in_place(std::string_view data) {
  return raise_decoded(read_envelopes_in_place(data));
}

}  // namespace ov::py
