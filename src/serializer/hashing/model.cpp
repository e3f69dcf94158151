// The model content hash and the canonical bytes of a constraint collection.
#include "serializer/hashing/model.h"

#include "core/util/siphash.h"
#include "serializer/hashing/env.h"
#include "serializer/hashing/expr.h"
#include "serializer/versions/v0/constraint.h"
#include "serializer/wire/writer.h"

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
  const std::string_view sense = to_text(model.sense());
  const std::string& name = model.name();
  const std::size_t size = wire::bytes_field_size(1, objective.size()) + wire::bytes_field_size(2, coll.size()) +
                           wire::bytes_field_size(3, environment.size()) + wire::bytes_field_size(4, name.size()) +
                           wire::bytes_field_size(5, sense.size());
  wire::WireWriter w(size);
  w.bytes_field(1, objective);
  w.bytes_field(2, coll);
  w.bytes_field(3, environment);
  w.bytes_field(4, name);
  w.bytes_field(5, sense);
  const std::string record = std::move(w).finish();
  SipHasher13 hasher(0, 0);
  hasher.write_u64(record.size());
  hasher.write(record);
  return hasher.finish();
}

}  // namespace ov::hashing
