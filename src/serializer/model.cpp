// Writing and reading `SerModel`.
#include "serializer/model.h"

#include "core/expression/expression.h"
#include "serializer/id_check.h"
#include "serializer/versions/v0/constraint.h"
#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v0/expression.h"

namespace ov {

// The name and sense in the parts are views into the model, so they are copied into owned strings
// before the parts go out of scope.
SerModel SerModel::from_model(const Model& model) {
  const serializer_detail::ModelParts parts = serializer_detail::ModelParts::from_model(model);
  return SerModel{parts.objective.encode_to_vec(), parts.constraints.encode_to_vec(), parts.environment,
                  std::string(parts.name), std::string(parts.sense)};
}

namespace serializer_detail {

Result<ModelParts> ModelParts::make(const Model& model, ExpressionForm form, std::string environment) {
  ModelParts p;
  // Each step may fail with `VariableNotExisting`; the first failure returns and discards the
  // partly filled parts.
  OV_TRY(p.objective, SerExpression::view(model.objective(), form));
  OV_TRY(p.constraints, CollectionWriter::make(model.constraints(), form));
  p.environment = std::move(environment);
  p.name = model.name();
  p.sense = to_text(model.sense());
  return p;
}

ModelParts ModelParts::from_model(const Model& model) {
  std::string environment;
  {
    auto env = model.environment().read();
    environment = SerEnvironment::from_environment(*env).encode_to_vec();
  }
  // In the message form a missing variable is an internal failure, so `expect` turns it into one.
  return make(model, ExpressionForm::Message, std::move(environment)).expect();
}

std::size_t ModelParts::encoded_size() const {
  // Fills `measured_`, which `write` reuses, so this must run before `write`.
  return wire::measure(model_fields<ModelParts>(), *this, measured_);
}

void ModelParts::write(wire::PieceSink& sink) const {
  wire::write_fields(sink, model_fields<ModelParts>(), *this, measured_);
}

}  // namespace serializer_detail

std::string SerModel::encode_to_vec() const {
  return wire::encode_message(serializer_detail::model_fields<SerModel>(), *this);
}

Result<Model> SerModel::decode(std::string_view bytes, const SideSource* sides) {
  serializer_detail::ModelBytes m;
  OV_CHECK(wire::read_message(bytes, "SerModel", serializer_detail::model_fields<serializer_detail::ModelBytes>(), m));
  // The sense is checked before the environment is decoded.
  auto parsed = parse_sense(m.sense);
  if (!parsed) return wire::decoding_error(std::string(EnumParseError::kText));
  OV_TRY(Environment env, SerEnvironment::decode_v0(m.environment));
  SharedEnvironment shared(std::move(env));
  Model model = Model::with_environment(std::string(m.name), *parsed, shared);
  std::optional<VarId> objective_highest;
  // The highest id of the objective is noted here, so the final check can settle the objective
  // without looking up each id.
  OV_TRY(Expression obj, SerExpression::decode_v0(m.objective, shared, &objective_highest));
  model.set_objective(std::move(obj));
  OV_TRY(ConstraintCollection coll, SerConstraintCollection::decode(m.constraints, shared, sides));
  model.set_constraints(std::move(coll));
  OV_CHECK(serializer_detail::check_ids_held(model, objective_highest));
  return model;
}

}  // namespace ov
