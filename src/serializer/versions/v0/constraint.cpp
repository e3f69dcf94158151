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

using serializer_detail::collection_fields;
using serializer_detail::CollectionViews;

// The name a constraint is written under: its own in the canonical form,
// else the key the collection holds it under.
std::string_view written_name(const ConstraintCollection::Entry& entry, bool canonical) {
  return canonical ? entry.value.name() : entry.key;
}

}  // namespace

// The rows read from the collection. A field that reads one
// constraint's part is a list made entry by entry as it is asked for.
struct CollectionWriter::Fields {
  struct LeftSide {
    const Expression* lhs;
    Side side;
    ExpressionForm form;

    std::size_t encoded_size() const { return side.size; }
    void write(wire::WireWriter& w) const { SerExpression::view(*lhs, form, side.num_variables).write(w); }
  };
  struct LeftSides {
    using value_type = LeftSide;
    const CollectionWriter* writer;

    std::size_t size() const { return writer->sides_.size(); }
    LeftSide operator[](std::size_t i) const {
      return {&writer->collection_->at_index(i).value.lhs(), writer->sides_[i], writer->form_};
    }
  };
  struct Rhsides {
    const ConstraintCollection* collection;

    std::size_t encoded_size() const { return collection->size() * 8; }
    void write(wire::WireWriter& w) const {
      for (const auto& entry : *collection) w.f64(entry.value.rhs());
    }
  };
  // Each code is below 128 and so its own one-byte varint.
  struct Codes {
    const ConstraintCollection* collection;

    std::size_t encoded_size() const { return collection->size(); }
    void write(wire::WireWriter& w) const {
      std::uint8_t* code = w.take(collection->size());
      for (const auto& entry : *collection) {
        *code++ = static_cast<std::uint8_t>(comparator_code(entry.value.comparator()));
      }
    }
  };
  struct Names {
    using value_type = std::string_view;
    const ConstraintCollection* collection;
    bool canonical;
    // The lengths and bytes of the names, summed by `make` on its walk.
    std::size_t lengths_and_bytes;

    std::size_t size() const { return collection->size(); }
    std::size_t records_size() const { return lengths_and_bytes; }
    std::string_view operator[](std::size_t i) const { return written_name(collection->at_index(i), canonical); }
  };

  LeftSides lhsides;
  Rhsides rhsides;
  Codes comparators;
  Names names;

  // The names go into a sink as a piece of their own, so that a streamed
  // collection's largest piece is the names or the other lists, not both.
  static constexpr auto rows() {
    constexpr auto all = collection_fields<Fields>();
    return std::tuple{std::get<0>(all), std::get<1>(all), std::get<2>(all), wire::own_piece(std::get<3>(all))};
  }
};

CollectionWriter::Fields CollectionWriter::fields() const {
  return {{this}, {collection_}, {collection_}, {collection_, form_ == ExpressionForm::Canonical, names_size_}};
}

Result<CollectionWriter> CollectionWriter::make(const ConstraintCollection& collection, ExpressionForm form) {
  CollectionWriter out;
  out.collection_ = &collection;
  out.form_ = form;
  out.sides_.reserve(collection.size());
  const bool canonical = form == ExpressionForm::Canonical;
  for (const auto& entry : collection) {
    OV_TRY(const SerExpression record, SerExpression::view(entry.value.lhs(), form));
    out.sides_.push_back({record.encoded_size(), record.num_variables});
    const std::size_t name = written_name(entry, canonical).size();
    out.names_size_ += wire::varint_size(name) + name;
  }
  out.size_ = wire::measure(Fields::rows(), out.fields(), out.measured_);
  return out;
}

// The left sides one piece each, the right sides and comparators as one
// piece, then the names as one piece.
void CollectionWriter::write(wire::PieceSink& sink) const {
  wire::write_fields(sink, Fields::rows(), fields(), measured_);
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
  CollectionViews m;
  OV_CHECK(wire::read_message(bytes, CollectionViews::kName, CollectionViews::fields(), m));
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
