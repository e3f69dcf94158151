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
  void write(wire::WireWriter& w) const;

 private:
  std::size_t objective_size_ = 0;
};

}  // namespace serializer_detail
}  // namespace ov
