// `SerModel`: the objective, the constraints and the environment, each as a
// complete nested message of layout 0, and the name and sense as text. A
// decoded model lives in a new environment of its own, rebuilt from the
// nested environment message.
#pragma once

#include <string>
#include <string_view>

#include "core/model/model.h"
#include "error/result.h"
#include "serializer/versions/v0/constraint.h"
#include "serializer/versions/v0/expression.h"
#include "serializer/wire/fields.h"

namespace ov {

struct SerModel {
  std::string objective;
  std::string constraints;
  std::string environment;
  std::string name;
  std::string sense;

  // The caller holds the model's read lock; the environment is read under
  // its own read lock.
  static SerModel from_model(const Model& model);
  std::string encode_to_vec() const;
  // With `sides`, the left sides of the constraints come from there.
  static Result<Model> decode(std::string_view bytes, const SideSource* sides = nullptr);
};

namespace serializer_detail {

// The fields of the model message, for each struct that holds them: the
// three nested parts as bytes, the name and sense as text. A read in pieces
// walks into the constraints, whose left sides it holds apart.
template <class M>
constexpr auto model_fields() {
  return std::tuple{wire::bytes<M>(1, "objective", &M::objective),
                    wire::walked_into<CollectionViews>(wire::bytes<M>(2, "constraints", &M::constraints)),
                    wire::bytes<M>(3, "environment", &M::environment), wire::text<M>(4, "name", &M::name),
                    wire::text<M>(5, "sense", &M::sense)};
}
// The number of rows of that table, for what the writer measures.
inline constexpr std::size_t kModelFields = 5;

// The model message as the reader yields it: five views of the input.
struct ModelBytes {
  std::string_view objective;
  std::string_view constraints;
  std::string_view environment;
  std::string_view name;
  std::string_view sense;
};

// The model message written straight from the model, for a blob or, in the
// canonical form with the environment's canonical bytes, as the record of
// the content hash. Only the environment is held as bytes; the objective
// and the constraints are written piece by piece from the model, which must
// stay locked and unchanged until then.
struct ModelParts {
  SerExpression objective;
  CollectionWriter constraints;
  std::string environment;
  std::string_view name;
  std::string_view sense;

  // `VariableNotExisting` for a term on a variable the environment no
  // longer holds.
  static Result<ModelParts> make(const Model& model, ExpressionForm form, std::string environment);
  // The message parts; such a term is an internal failure.
  static ModelParts from_model(const Model& model);
  std::size_t encoded_size() const;
  // After `encoded_size`, whose measure it reuses: the objective as one
  // piece, the constraints as theirs, then the other fields as one.
  void write(wire::PieceSink& sink) const;

 private:
  mutable wire::Measure<kModelFields> measured_;
};

}  // namespace serializer_detail
}  // namespace ov
