// The model content hash and the canonical bytes of a constraint collection.
#include "serializer/hashing/model.h"

#include "core/util/siphash.h"
#include "serializer/hashing/env.h"
#include "serializer/hashing/expr.h"
#include "serializer/model.h"
#include "serializer/versions/v0/constraint.h"
#include "serializer/wire/sink.h"

namespace ov::hashing {

namespace constraints {

Result<std::string> canonical_bytes(const ConstraintCollection& collection) {
  OV_TRY(CollectionWriter writer, CollectionWriter::make(collection, ExpressionForm::Canonical));
  return writer.encode_to_vec();
}

}  // namespace constraints

namespace {

// Hands every piece of the record to the hasher as it is written.
class HashSink final : public wire::StreamSink {
 public:
  explicit HashSink(SipHasher13& hasher) : hasher_(hasher) {}

 private:
  void take(std::string_view piece) override { hasher_.write(piece); }
  SipHasher13& hasher_;
};

}  // namespace

// The record is measured, then streamed through the hasher piece by piece:
// its dense lists grow with rows times variables, so it is never built.
Result<std::uint64_t> hash_model(const Model& model) {
  OV_TRY(const serializer_detail::ModelParts parts,
         serializer_detail::ModelParts::make(model, ExpressionForm::Canonical,
                                             env::canonical_bytes(model.environment())));
  const std::size_t size = parts.encoded_size();
  SipHasher13 hasher(0, 0);
  hasher.write_u64(size);
  HashSink sink(hasher);
  parts.write(sink);
  if (sink.written() != size) fail("hash record differs from its measured size");
  return hasher.finish();
}

}  // namespace ov::hashing
