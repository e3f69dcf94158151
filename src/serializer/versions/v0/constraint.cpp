// Writing and reading `SerConstraintCollection`.
#include "serializer/versions/v0/constraint.h"

#include <algorithm>
#include <cstring>

#include "serializer/versions/v0/expression.h"
#include "serializer/wire/fields.h"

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

namespace {

// The collection's fields, for the written lists and for the read ones,
// whose left sides stay views of the input until each is decoded.
template <class M>
constexpr auto kCollectionFields =
    std::tuple{wire::records<M>(1, "lhsides", &M::lhsides), wire::packed<M>(2, "rhsides", &M::rhsides),
               wire::packed<M>(3, "comparators", &M::comparators), wire::texts<M>(4, "names", &M::names)};

struct ReadCollection {
  std::vector<std::string_view> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string> names;
};

}  // namespace

Result<CollectionWriter> CollectionWriter::make(const ConstraintCollection& collection, ExpressionForm form) {
  CollectionWriter out;
  Lists& lists = out.lists_;
  lists.lhsides.reserve(collection.size());
  lists.rhsides.reserve(collection.size());
  lists.comparators.codes.reserve(collection.size());
  lists.names.reserve(collection.size());
  const bool canonical = form == ExpressionForm::Canonical;
  for (const auto& entry : collection) {
    const Constraint& c = entry.value;
    OV_TRY(const SerExpression record, SerExpression::view(c.lhs(), form));
    lists.lhsides.push_back({&c.lhs(), record.encoded_size(), record.num_variables, form});
    lists.rhsides.push_back(c.rhs());
    lists.comparators.codes.push_back(static_cast<std::uint8_t>(comparator_code(c.comparator())));
    lists.names.push_back(canonical ? c.name() : entry.key);
  }
  out.size_ = wire::measure(kCollectionFields<Lists>, lists, out.measured_);
  return out;
}

void CollectionWriter::LeftSide::write(wire::WireWriter& w) const {
  SerExpression::view(*lhs, form, num_variables).write(w);
}

void CollectionWriter::Codes::write(wire::WireWriter& w) const {
  std::memcpy(w.take(codes.size()), codes.data(), codes.size());
}

// The left sides one piece each, then the other lists as one piece.
void CollectionWriter::write(wire::PieceSink& sink) const {
  wire::write_fields(sink, kCollectionFields<Lists>, lists_, measured_);
}

std::string CollectionWriter::encode_to_vec() const {
  std::string out(size_, '\0');
  wire::SpanSink sink(out);
  write(sink);
  sink.finish();
  return out;
}

std::string SerConstraintCollection::encode_to_vec() const {
  return wire::encode_message(kCollectionFields<SerConstraintCollection>, *this);
}

Result<ConstraintCollection> SerConstraintCollection::decode(std::string_view bytes, SharedEnvironment env,
                                                            const SideSource* sides) {
  ReadCollection m;
  OV_CHECK(wire::read_message(bytes, "SerConstraintCollection", kCollectionFields<ReadCollection>, m));
  auto& [lhsides, rhsides, comparators, names] = m;

  ConstraintCollection out;
  const std::size_t n = std::min({lhsides.size(), rhsides.size(), comparators.size(), names.size()});
  for (std::size_t i = 0; i < n; ++i) {
    OV_TRY(Expression lhs, SerExpression::decode_v0(sides != nullptr ? (*sides)(lhsides[i]) : lhsides[i], env));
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
