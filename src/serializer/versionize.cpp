// The dispatch by stored version and the whole-blob writers.
#include "serializer/versionize.h"

#include "error/internal_failure.h"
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
  if (payload.version == FormatVersion::V1) return decode_environment_v1(payload.payload);
  return SerEnvironment::decode_v0(payload.payload);
}

Result<Expression> decode_expression(const VersionedPayload& payload, SharedEnvironment env) {
  if (payload.version == FormatVersion::V1) return decode_expression_v1(payload.payload, std::move(env));
  return SerExpression::decode_v0(payload.payload, std::move(env));
}

Result<Solution> decode_solution(const VersionedPayload& payload) {
  if (payload.version == FormatVersion::V0) return decode_solution_v0(payload.payload);
  return SerSolution::decode_v1(payload.payload);
}

// Collections and models have one layout: the version is not consulted.
Result<ConstraintCollection> decode_constraint_collection(const VersionedPayload& payload, SharedEnvironment env) {
  return SerConstraintCollection::decode(payload.payload, std::move(env));
}

Result<Model> decode_model(const VersionedPayload& payload) { return decode_model(payload.payload); }

Result<Model> decode_model(std::string_view message) { return SerModel::decode(message); }

}  // namespace versionize

namespace serialize {

Result<std::string> encode_environment(const SharedEnvironment& env, std::optional<bool> compress,
                                       std::optional<std::int32_t> level) {
  std::string message;
  {
    auto guard = env.read();
    message = SerEnvironment::from_environment(*guard).encode_to_vec();
  }
  return encode_blob(std::move(message), kEnvironmentVersion, compress, level);
}

namespace {

// An uncompressed blob: the headers, then the message, whose size
// `encoded_size` has measured.
template <class Message>
void write_headed(wire::WireWriter& w, const Message& m, std::uint32_t version, std::size_t size) {
  write_blob_header(w, version, size);
  m.write(w);
}

// An uncompressed blob is written in one buffer.
template <class Message>
std::string direct_blob(const Message& m, std::uint32_t version) {
  const std::size_t size = m.encoded_size();
  wire::WireWriter w(blob_header_size(version, size) + size);
  write_headed(w, m, version, size);
  return std::move(w).finish();
}

}  // namespace

Result<std::string> encode_expression(const Expression& e, std::optional<bool> compress,
                                      std::optional<std::int32_t> level) {
  SerExpression m = SerExpression::from_expression(e);
  if (!compress.value_or(false)) return direct_blob(m, kExpressionVersion);
  return encode_blob(m.encode_to_vec(), kExpressionVersion, compress, level);
}

Result<std::string> encode_constraint_collection(const ConstraintCollection& collection, std::optional<bool> compress,
                                                std::optional<std::int32_t> level) {
  return encode_blob(SerConstraintCollection::from_collection(collection).encode_to_vec(),
                     kConstraintCollectionVersion, compress, level);
}

Result<std::string> encode_model(const Model& model, std::optional<bool> compress, std::optional<std::int32_t> level) {
  auto parts = serializer_detail::ModelParts::from_model(model);
  if (!compress.value_or(false)) return direct_blob(parts, kModelVersion);
  wire::WireWriter w(parts.encoded_size());
  parts.write(w);
  return encode_blob(std::move(w).finish(), kModelVersion, compress, level);
}

ModelBlobWriter::ModelBlobWriter(const Model& model)
    : parts_(serializer_detail::ModelParts::from_model(model)), message_size_(parts_.encoded_size()) {
  size_ = blob_header_size(kModelVersion, message_size_) + message_size_;
}

void ModelBlobWriter::write(std::span<char> out) const {
  if (out.size() != size_) fail("blob buffer differs from the measured size");
  wire::WireWriter w(out);
  write_headed(w, parts_, kModelVersion, message_size_);
  w.finish_in_place();
}

Result<std::string> encode_solution(const Solution& s, std::optional<bool> compress,
                                    std::optional<std::int32_t> level) {
  return encode_blob(SerSolution::from_solution(s).encode_to_vec(), kSolutionVersion, compress, level);
}

}  // namespace serialize
}  // namespace ov
