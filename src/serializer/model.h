// `SerModel`: the objective, the constraints and the environment, each as a
// complete nested message of layout 0, and the name and sense as text. A
// decoded model lives in a new environment of its own, rebuilt from the
// nested environment message.
#pragma once

#include <string>
#include <string_view>

#include "core/model/model.h"
#include "error/result.h"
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
  static Result<Model> decode(std::string_view bytes);
};

namespace serializer_detail {

// The fields of the model message, for each struct that holds them: the
// three nested parts as bytes (or an expression record written in place),
// the name and sense as text.
template <class M>
constexpr auto model_fields() {
  return std::tuple{wire::bytes<M>(1, "objective", &M::objective),
                    wire::bytes<M>(2, "constraints", &M::constraints),
                    wire::bytes<M>(3, "environment", &M::environment), wire::text<M>(4, "name", &M::name),
                    wire::text<M>(5, "sense", &M::sense)};
}

// The model message as five byte strings: what the reader yields, and what
// the content hash writes from the canonical forms of the parts.
struct ModelBytes {
  std::string_view objective;
  std::string_view constraints;
  std::string_view environment;
  std::string_view name;
  std::string_view sense;

  std::string encode_to_vec() const;
};

// The model message with its objective kept as a record, so that a blob
// writer can put the objective's bytes straight into its one buffer.
struct ModelParts {
  SerExpression objective;
  std::string constraints;
  std::string environment;
  std::string_view name;
  std::string_view sense;

  static ModelParts from_model(const Model& model);
  std::size_t encoded_size() const;
  // After `encoded_size`, whose measure it reuses.
  void write(wire::WireWriter& w) const;

 private:
  mutable wire::Payloads<decltype(model_fields<ModelParts>())> payloads_{};
};

}  // namespace serializer_detail
}  // namespace ov
