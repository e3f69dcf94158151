// The model content hash and the canonical bytes of a constraint collection.
#include "serializer/hashing/model.h"

#include "core/util/siphash.h"
#include "serializer/hashing/env.h"
#include "serializer/hashing/expr.h"
#include "serializer/model.h"
#include "serializer/versions/v0/constraint.h"

namespace ov::hashing {

namespace constraints {

Result<std::string> canonical_bytes(const ConstraintCollection& collection) {
  SerConstraintCollection m;
  for (const auto& entry : collection) {
    const Constraint& c = entry.value;
    OV_TRY(std::string lhs, expr::canonical_bytes(c.lhs()));
    m.lhsides.push_back(std::move(lhs));
    m.rhsides.push_back(c.rhs());
    m.comparators.push_back(comparator_code(c.comparator()));
    m.names.push_back(c.name());
  }
  return m.encode_to_vec();
}

}  // namespace constraints

Result<std::uint64_t> hash_model(const Model& model) {
  OV_TRY(std::string objective, expr::canonical_bytes(model.objective()));
  OV_TRY(std::string coll, constraints::canonical_bytes(model.constraints()));
  const std::string environment = env::canonical_bytes(model.environment());
  const std::string record =
      serializer_detail::ModelBytes{objective, coll, environment, model.name(), to_text(model.sense())}.encode_to_vec();
  SipHasher13 hasher(0, 0);
  hasher.write_u64(record.size());
  hasher.write(record);
  return hasher.finish();
}

}  // namespace ov::hashing
