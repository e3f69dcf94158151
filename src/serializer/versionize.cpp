// The dispatch by stored version and the whole-blob writers.
#include "serializer/versionize.h"

#include "error/internal_failure.h"
#include "serializer/id_check.h"
#include "serializer/model.h"
#include "serializer/versions/v0/constraint.h"
#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v0/expression.h"
#include "serializer/versions/v0/solution.h"
#include "serializer/versions/v1/environment.h"
#include "serializer/versions/v1/expression.h"
#include "serializer/versions/v1/solution.h"

namespace ov {
namespace versionize {

VersionedPayload replace_payload(VersionedPayload payload, std::string bytes) {
  payload.payload = std::move(bytes);
  return payload;
}

Result<Environment> decode_environment(const VersionedPayload& payload) {
  // Only V1 picks the layout-1 reader; every other version reads layout 0.
  if (payload.version == FormatVersion::V1) return decode_environment_v1(payload.payload);
  return SerEnvironment::decode_v0(payload.payload);
}

// An expression or a collection decoded into a given environment may name
// only the variables it holds: anything else is refused here, whatever the
// layout, rather than failing at its first use.
Result<Expression> decode_expression(const VersionedPayload& payload, SharedEnvironment env) {
  // The environment is moved into whichever reader is picked, so the check below reaches it
  // through the decoded expression, not through `env`.
  OV_TRY(Expression e, payload.version == FormatVersion::V1
                           ? decode_expression_v1(payload.payload, std::move(env))
                           : SerExpression::decode_v0(payload.payload, std::move(env)));
  // The read guard is a temporary that lives to the end of this statement, so the check runs under
  // the environment's lock.
  OV_CHECK(serializer_detail::check_ids_held(e, *e.env().read(), "expression"));
  return e;
}

Result<Solution> decode_solution(const VersionedPayload& payload) {
  return decode_solution(payload.payload, payload.version);
}

Result<Solution> decode_solution(std::string_view message, std::optional<FormatVersion> version) {
  // The default runs the other way from environments: only an explicit V0 reads layout 0, while V1
  // and nullopt (no envelope) read layout 1.
  if (version == FormatVersion::V0) return decode_solution_v0(message);
  return SerSolution::decode_v1(message);
}

// Collections and models have one layout: the version is not consulted.
Result<ConstraintCollection> decode_constraint_collection(const VersionedPayload& payload, SharedEnvironment env) {
  OV_TRY(ConstraintCollection c, SerConstraintCollection::decode(payload.payload, env));
  // `env` was passed to `decode` as a copy rather than moved, so it is still usable here for the
  // id check.
  OV_CHECK(serializer_detail::check_ids_held(c, *env.read()));
  return c;
}

Result<Model> decode_model(const VersionedPayload& payload) { return decode_model(payload.payload); }

Result<Model> decode_model(std::string_view message) { return SerModel::decode(message); }

}  // namespace versionize

namespace serialize {

Result<std::string> encode_environment(const SharedEnvironment& env, std::optional<bool> compress,
                                       std::optional<std::int32_t> level) {
  std::string message;
  {
    // The block scopes the guard: the message is built under the read lock, which is released
    // before the size check and compression run.
    auto guard = env.read();
    message = SerEnvironment::from_environment(*guard).encode_to_vec();
  }
  // The size limit is checked on the uncompressed message, before any compression work.
  OV_CHECK(check_blob_size("environment", kEnvironmentVersion, message.size()));
  return encode_blob(std::move(message), kEnvironmentVersion, compress, level);
}

Result<std::string> encode_expression(const Expression& e, std::optional<bool> compress,
                                      std::optional<std::int32_t> level) {
  OV_TRY(BlobWriter blob, BlobWriter::expression(e));
  return blob.encode(compress, level);
}

Result<std::string> encode_constraint_collection(const ConstraintCollection& collection, std::optional<bool> compress,
                                                std::optional<std::int32_t> level) {
  OV_TRY(BlobWriter blob, BlobWriter::collection(collection));
  return blob.encode(compress, level);
}

Result<std::string> encode_model(const Model& model, std::optional<bool> compress, std::optional<std::int32_t> level) {
  OV_TRY(BlobWriter blob, BlobWriter::model(model));
  return blob.encode(compress, level);
}

// A variable the environment no longer holds is an internal failure here,
// as everywhere a message is written.
Result<BlobWriter> BlobWriter::model(const Model& model) {
  return measured("model", serializer_detail::ModelParts::from_model(model), kModelVersion);
}

Result<BlobWriter> BlobWriter::expression(const Expression& e) {
  return measured("expression", SerExpression::from_expression(e), kExpressionVersion);
}

Result<BlobWriter> BlobWriter::collection(const ConstraintCollection& collection) {
  // `expect` turns a failure of `make` into an internal failure rather than a returned error, as
  // the comment on `model` says.
  return measured("constraint collection", CollectionWriter::make(collection, ExpressionForm::Message).expect(),
                  kConstraintCollectionVersion);
}

Result<BlobWriter> BlobWriter::measured(std::string_view what, Message message, std::uint32_t version) {
  BlobWriter w;
  w.what_ = what;
  w.message_ = std::move(message);
  w.version_ = version;
  // Every alternative of the variant has `encoded_size`, so the message is measured here, before
  // any output buffer exists.
  w.message_size_ = std::visit([](const auto& m) { return m.encoded_size(); }, w.message_);
  OV_CHECK(check_blob_size(what, version, w.message_size_));
  // The header's size is derived from the version and the message size, so `write` recovers it as
  // `size_ - message_size_`.
  w.size_ = blob_header_size(version, w.message_size_) + w.message_size_;
  return w;
}

void BlobWriter::write_message(wire::PieceSink& sink) const {
  std::visit([&](const auto& m) { m.write(sink); }, message_);
}

void BlobWriter::write(std::span<char> out) const {
  // A wrong-sized buffer is an internal failure, not an error result: callers must allocate
  // exactly `size()`.
  if (out.size() != size_) fail("blob buffer differs from the measured size");
  wire::SpanSink sink(out);
  const std::size_t header = size_ - message_size_;
  // The header goes in as one piece of exactly its measured length, ahead of the message's own
  // pieces.
  wire::write_piece(sink, header, [&](wire::WireWriter& w) { write_blob_header(w, version_, message_size_); });
  write_message(sink);
  sink.finish();
}

Result<std::string> BlobWriter::encode(std::optional<bool> compress, std::optional<std::int32_t> level) const {
  // An absent `compress` means uncompressed; the string is made exactly `size_` long, so `write`'s
  // size check holds.
  if (!compress.value_or(false)) {
    std::string out(size_, '\0');
    write(out);
    return out;
  }
  // The compressed path hands `encode_blob` the measured size and a callback, so the message is
  // written piece by piece from the object and no uncompressed copy is built here.
  return encode_blob(
      what_, message_size_, [&](wire::PieceSink& sink) { write_message(sink); }, version_, compress, level);
}

Result<std::string> encode_solution(const Solution& s, std::optional<bool> compress,
                                    std::optional<std::int32_t> level) {
  // The check comes before the message is built, so an unwritable solution fails without encoding
  // anything.
  OV_CHECK(SerSolution::check_writable(s));
  std::string message = SerSolution::from_solution(s).encode_to_vec();
  OV_CHECK(check_blob_size("solution", kSolutionVersion, message.size()));
  return encode_blob(std::move(message), kSolutionVersion, compress, level);
}

}  // namespace serialize
}  // namespace ov
