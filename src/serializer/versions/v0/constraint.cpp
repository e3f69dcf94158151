// Writing and reading `SerConstraintCollection`.
#include "serializer/versions/v0/constraint.h"

#include <algorithm>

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
constexpr auto collection_fields() {
  return std::tuple{wire::records<M>(1, "lhsides", &M::lhsides), wire::packed<M>(2, "rhsides", &M::rhsides),
                    wire::packed<M>(3, "comparators", &M::comparators), wire::texts<M>(4, "names", &M::names)};
}

struct ReadCollection {
  std::vector<std::string_view> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string> names;
};

}  // namespace

Result<CollectionWriter> CollectionWriter::make(const ConstraintCollection& collection, ExpressionForm form) {
  CollectionWriter out;
  out.collection_ = &collection;
  out.form_ = form;
  out.sides_.reserve(collection.size());
  const bool canonical = form == ExpressionForm::Canonical;
  for (const auto& entry : collection) {
    const Expression& lhs = entry.value.lhs();
    OV_TRY(const SerExpression record, SerExpression::view(lhs, form));
    const std::size_t size = record.encoded_size();
    out.sides_.push_back({size, record.num_variables});
    out.size_ += wire::record_size(1, size);
    out.names_size_ += wire::record_size(4, (canonical ? entry.value.name() : entry.key).size());
  }
  const std::size_t n = out.sides_.size();
  out.size_ += wire::packed_size(2, n * 8) + wire::packed_size(3, n) + out.names_size_;
  return out;
}

void CollectionWriter::write(wire::PieceSink& sink) const {
  std::size_t i = 0;
  for (const auto& entry : *collection_) {
    const Side& side = sides_[i++];
    const SerExpression lhs = SerExpression::view(entry.value.lhs(), form_, side.num_variables);
    wire::write_piece(sink, wire::record_size(1, side.size), [&](wire::WireWriter& w) {
      w.key(1, wire::WireType::LengthDelimited);
      w.varint(side.size);
      lhs.write(w);
    });
  }
  // Comparator codes are below 128: one byte each.
  const std::size_t n = sides_.size();
  wire::write_piece(sink, wire::packed_size(2, n * 8) + wire::packed_size(3, n), [&](wire::WireWriter& w) {
    w.key(2, wire::WireType::LengthDelimited);
    w.varint(n * 8);
    for (const auto& entry : *collection_) w.f64(entry.value.rhs());
    w.key(3, wire::WireType::LengthDelimited);
    w.varint(n);
    for (const auto& entry : *collection_) w.varint(comparator_code(entry.value.comparator()));
  });
  const bool canonical = form_ == ExpressionForm::Canonical;
  wire::write_piece(sink, names_size_, [&](wire::WireWriter& w) {
    for (const auto& entry : *collection_) w.record(4, canonical ? entry.value.name() : entry.key);
  });
}

std::string CollectionWriter::encode_to_vec() const {
  std::string out(size_, '\0');
  wire::SpanSink sink(out);
  write(sink);
  sink.finish();
  return out;
}

std::string SerConstraintCollection::encode_to_vec() const {
  return wire::encode_message(collection_fields<SerConstraintCollection>(), *this);
}

Result<ConstraintCollection> SerConstraintCollection::decode(std::string_view bytes, SharedEnvironment env,
                                                            const SideSource* sides) {
  ReadCollection m;
  OV_CHECK(wire::read_message(bytes, "SerConstraintCollection", collection_fields<ReadCollection>(), m));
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
