// `SerConstraintCollection`: four parallel lists, one entry per constraint in
// the collection's order: the left side as a layout-0 `SerExpression`, the
// right-hand number, the comparator code (0 `Le`, 1 `Eq`, 2 `Ge`) and the
// name. The name written is the key the collection holds the entry under, so
// a collection whose keys differ from its constraints' names (after item
// assignment) reads back with every entry under its key; a collection filled
// by insertion, whose keys are its names, writes the same bytes either way.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/model/constraint_collection.h"
#include "error/result.h"
#include "serializer/versions/v0/expression.h"
#include "serializer/wire/fields.h"
#include "serializer/wire/sink.h"

namespace ov {

// Where a reader takes a left side from, given the bytes its message holds
// for it (a reader that left the left sides out of the message fetches them
// one at a time, in order). The view lasts until the next call.
using SideSource = std::function<std::string_view(std::string_view stored)>;

namespace serializer_detail {

// The collection's fields, for the written lists and for the read ones. The
// left sides are held apart by a read in pieces: a large collection's
// message is mostly its left sides, and each is read only when its turn
// comes.
template <class M>
constexpr auto collection_fields() {
  return std::tuple{wire::held_apart(wire::records<M>(1, "lhsides", &M::lhsides)),
                    wire::packed<M>(2, "rhsides", &M::rhsides), wire::packed<M>(3, "comparators", &M::comparators),
                    wire::texts<M>(4, "names", &M::names)};
}

// The collection's message as the reader yields it: its left sides stay
// views of the input until each is decoded.
struct CollectionViews {
  static constexpr std::string_view kName = "SerConstraintCollection";
  static constexpr auto fields() { return collection_fields<CollectionViews>(); }

  std::vector<std::string_view> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string> names;
};

}  // namespace serializer_detail

struct SerConstraintCollection {
  std::vector<std::string> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string> names;

  static SerConstraintCollection from_collection(const ConstraintCollection& collection);
  std::string encode_to_vec() const;
  // With `sides`, each left side comes from there.
  static Result<ConstraintCollection> decode(std::string_view bytes, SharedEnvironment env,
                                             const SideSource* sides = nullptr);
};

// The message of a collection written straight from it, for a blob, or in
// the hash's canonical form (left sides in their canonical form, each
// constraint under its own name rather than its key). Each left side is
// measured once up front, keeping only its size and variable count, and is
// written later as a piece of its own; the other lists are written straight
// from the collection, the names as a piece of their own. The writer holds
// memory in the number of constraints, never the message.
class CollectionWriter {
 public:
  CollectionWriter() = default;
  // `VariableNotExisting` for a left side using a variable its environment
  // no longer holds.
  static Result<CollectionWriter> make(const ConstraintCollection& collection, ExpressionForm form);
  std::size_t encoded_size() const { return size_; }
  // The collection must be unchanged since `make`.
  void write(wire::PieceSink& sink) const;
  std::string encode_to_vec() const;

 private:
  // What `make` measured of one left side.
  struct Side {
    std::size_t size;
    std::uint32_t num_variables;
  };
  // The fields of the message, as its table names them, read from the
  // collection.
  struct Fields;
  Fields fields() const;

  const ConstraintCollection* collection_ = nullptr;
  ExpressionForm form_ = ExpressionForm::Message;
  std::vector<Side> sides_;
  std::size_t names_size_ = 0;
  wire::Measure<4> measured_;
  std::size_t size_ = 0;
};

// The wire code of a comparator and back; a code from 3 up is an internal failure.
std::uint32_t comparator_code(Comparator c);
Comparator comparator_from_code(std::uint32_t code);

}  // namespace ov
