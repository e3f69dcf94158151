// Writing and reading `SerConstraintCollection`.
#include "serializer/versions/v0/constraint.h"

#include <algorithm>

#include "serializer/versions/v0/expression.h"
#include "serializer/wire/reader.h"
#include "serializer/wire/writer.h"

namespace ov {

std::uint32_t comparator_code(Comparator c) {
  switch (c) {
    case Comparator::Le: return 0;
    case Comparator::Eq: return 1;
    case Comparator::Ge: return 2;
  }
  return 0;
}

Comparator comparator_from_code(std::uint32_t code) {
  switch (code) {
    case 0: return Comparator::Le;
    case 1: return Comparator::Eq;
    case 2: return Comparator::Ge;
    default:
      fail_input("internal error: entered unreachable code: undefined comparator '" + std::to_string(code) + "'");
  }
}

SerConstraintCollection SerConstraintCollection::from_collection(const ConstraintCollection& collection) {
  SerConstraintCollection m;
  m.lhsides.reserve(collection.size());
  m.rhsides.reserve(collection.size());
  m.comparators.reserve(collection.size());
  m.names.reserve(collection.size());
  for (const auto& entry : collection) {
    const Constraint& c = entry.value;
    m.lhsides.push_back(SerExpression::encode_nested(c.lhs()));
    m.comparators.push_back(comparator_code(c.comparator()));
    m.rhsides.push_back(c.rhs());
    m.names.push_back(entry.key);
  }
  return m;
}

std::string SerConstraintCollection::encode_to_vec() const {
  std::size_t size = 0;
  for (const auto& l : lhsides) size += wire::record_size(1, l.size());
  size += wire::packed_size(2, rhsides.size() * 8);
  const std::size_t p3 = wire::u32_payload(comparators);
  size += wire::packed_size(3, p3);
  for (const auto& n : names) size += wire::record_size(4, n.size());
  wire::WireWriter w(size);
  for (const auto& l : lhsides) w.record(1, l);
  w.packed_f64(2, rhsides);
  w.packed_varints(3, std::span<const std::uint32_t>(comparators), p3);
  for (const auto& n : names) w.record(4, n);
  return std::move(w).finish();
}

Result<ConstraintCollection> SerConstraintCollection::decode(std::string_view bytes, SharedEnvironment env) {
  std::vector<std::string_view> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string> names;
  wire::WireReader r(bytes);
  while (!r.at_end()) {
    wire::Key key{};
    if (!r.read_key(key)) return r.fail();
    bool ok = true;
    std::string_view field;
    switch (key.field) {
      case 1: field = "lhsides"; ok = r.read_repeated_bytes(key, lhsides); break;
      case 2: field = "rhsides"; ok = r.read_repeated_f64(key, rhsides); break;
      case 3: field = "comparators"; ok = r.read_repeated_u32(key, comparators); break;
      case 4: field = "names"; ok = r.read_repeated_string(key, names); break;
      default:
        if (!r.skip(key)) return r.fail();
        continue;
    }
    if (!ok) return r.fail_in("SerConstraintCollection", field);
  }

  ConstraintCollection out;
  const std::size_t n = std::min({lhsides.size(), rhsides.size(), comparators.size(), names.size()});
  for (std::size_t i = 0; i < n; ++i) {
    OV_TRY(Expression lhs, SerExpression::decode_v0(lhsides[i], env));
    const Comparator cmp = comparator_from_code(comparators[i]);
    std::optional<std::string> name;
    if (names[i] != "<NN>") name = std::move(names[i]);
    Constraint c = Constraint::make(std::move(lhs), cmp, name, rhsides[i]).expect_input();
    std::string key = c.name();
    if (out.contains(key)) {
      out.set_constraint(key, std::move(c)).expect();
    } else if (c.auto_name()) {
      // Stored first under its key, then put back as it is, keeping the
      // mark that its name was generated.
      out.add_constraint(c.clone(), key).expect();
      out.set_constraint(key, std::move(c)).expect();
    } else {
      out.add_constraint(std::move(c), std::move(key)).expect();
    }
  }
  return out;
}

}  // namespace ov
