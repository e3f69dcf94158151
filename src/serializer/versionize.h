// Decoding by version: the reader of each object kind is picked by the
// layout version its envelope recorded. Environments and expressions read
// layout 1 only when the envelope says so; solutions read layout 0 only when
// it says so (a missing envelope means the current layout 1). Constraint
// collections and models have one layout. The `encode_*` functions write the
// whole blob of an object: its message, the compression step and the
// envelopes with the version each kind records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/environment/shared_environment.h"
#include "core/expression/expression.h"
#include "core/model/model.h"
#include "core/solution/solution.h"
#include "error/result.h"
#include "serializer/envelope.h"
#include "serializer/model.h"
#include "serializer/versions/v0/constraint.h"
#include "serializer/versions/v0/expression.h"

namespace ov::versionize {

// 0 gives V0, 1 gives V1; any other value is the internal failure "unkown version".
inline FormatVersion check_version(std::uint32_t stored) { return ov::check_version(stored); }
// The payload with new bytes and its version kept.
VersionedPayload replace_payload(VersionedPayload payload, std::string bytes);

Result<Environment> decode_environment(const VersionedPayload& payload);
Result<Expression> decode_expression(const VersionedPayload& payload, SharedEnvironment env);
Result<Solution> decode_solution(const VersionedPayload& payload);
// The same from the message itself and its layout version.
Result<Solution> decode_solution(std::string_view message, std::optional<FormatVersion> version);
Result<ConstraintCollection> decode_constraint_collection(const VersionedPayload& payload, SharedEnvironment env);
Result<Model> decode_model(const VersionedPayload& payload);
// Models have one layout: the message alone, wherever it lies.
Result<Model> decode_model(std::string_view message);

}  // namespace ov::versionize

namespace ov::serialize {

// The layout version each kind records in its envelope.
inline constexpr std::uint32_t kEnvironmentVersion = 0;
inline constexpr std::uint32_t kExpressionVersion = 0;
inline constexpr std::uint32_t kConstraintCollectionVersion = 0;
inline constexpr std::uint32_t kModelVersion = 0;
inline constexpr std::uint32_t kSolutionVersion = 1;

// The caller holds no lock of the environment; it is read under its lock.
Result<std::string> encode_environment(const SharedEnvironment& env, std::optional<bool> compress,
                                       std::optional<std::int32_t> level);
Result<std::string> encode_expression(const Expression& e, std::optional<bool> compress,
                                      std::optional<std::int32_t> level);
Result<std::string> encode_constraint_collection(const ConstraintCollection& collection, std::optional<bool> compress,
                                                std::optional<std::int32_t> level);
Result<std::string> encode_model(const Model& model, std::optional<bool> compress, std::optional<std::int32_t> level);

// The blob of a model, an expression or a constraint collection: measured
// first and refused past the size limit before anything is allocated, then
// written piece by piece straight from the object (which must stay locked
// and unchanged until then), either uncompressed into memory the caller
// provides (a Python bytes object, say) or through zstd.
class BlobWriter {
 public:
  static Result<BlobWriter> model(const Model& model);
  static Result<BlobWriter> expression(const Expression& e);
  static Result<BlobWriter> collection(const ConstraintCollection& collection);
  // The size of the uncompressed blob.
  std::size_t size() const { return size_; }
  // Writes exactly `size()` bytes: the uncompressed blob.
  void write(std::span<char> out) const;
  // The whole blob, compressed or not.
  Result<std::string> encode(std::optional<bool> compress, std::optional<std::int32_t> level) const;

 private:
  using Message = std::variant<serializer_detail::ModelParts, SerExpression, CollectionWriter>;
  static Result<BlobWriter> measured(std::string_view what, Message message, std::uint32_t version);
  void write_message(wire::PieceSink& sink) const;

  std::string_view what_;  // a literal naming the object
  Message message_;
  std::uint32_t version_ = 0;
  std::size_t message_size_ = 0;
  std::size_t size_ = 0;
};
// Refused, with `SerSolution::check_writable`'s error, when the blob would
// not read back.
Result<std::string> encode_solution(const Solution& s, std::optional<bool> compress,
                                    std::optional<std::int32_t> level);

}  // namespace ov::serialize
