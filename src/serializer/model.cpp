// Writing and reading `SerModel`.
#include "serializer/model.h"

#include "core/expression/expression.h"
#include "serializer/id_check.h"
#include "serializer/versions/v0/constraint.h"
#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v0/expression.h"

namespace ov {

SerModel SerModel::from_model(const Model& model) {
  const serializer_detail::ModelParts parts = serializer_detail::ModelParts::from_model(model);
  return SerModel{parts.objective.encode_to_vec(), parts.constraints.encode_to_vec(), parts.environment,
                  std::string(parts.name), std::string(parts.sense)};
}

namespace serializer_detail {

Result<ModelParts> ModelParts::make(const Model& model, ExpressionForm form, std::string environment) {
  ModelParts p;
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
  return make(model, ExpressionForm::Message, std::move(environment)).expect();
}

std::size_t ModelParts::encoded_size() const {
  objective_size_ = objective.encoded_size();
  return wire::bytes_field_size(1, objective_size_) + wire::bytes_field_size(2, constraints.encoded_size()) +
         wire::bytes_field_size(3, environment.size()) + wire::bytes_field_size(4, name.size()) +
         wire::bytes_field_size(5, sense.size());
}

// Fields in order: the objective as one piece, the constraints as theirs,
// then the environment, name and sense.
void ModelParts::write(wire::PieceSink& sink) const {
  wire::write_piece(sink, wire::bytes_field_size(1, objective_size_), [&](wire::WireWriter& w) {
    w.key(1, wire::WireType::LengthDelimited);
    w.varint(objective_size_);
    objective.write(w);
  });
  const std::size_t constraints_size = constraints.encoded_size();
  if (constraints_size != 0) {
    wire::write_piece(sink, wire::record_size(2, constraints_size) - constraints_size, [&](wire::WireWriter& w) {
      w.key(2, wire::WireType::LengthDelimited);
      w.varint(constraints_size);
    });
    constraints.write(sink);
  }
  wire::write_piece(sink,
                    wire::bytes_field_size(3, environment.size()) + wire::bytes_field_size(4, name.size()) +
                        wire::bytes_field_size(5, sense.size()),
                    [&](wire::WireWriter& w) {
                      w.bytes_field(3, environment);
                      w.bytes_field(4, name);
                      w.bytes_field(5, sense);
                    });
}

std::string ModelBytes::encode_to_vec() const { return wire::encode_message(model_fields<ModelBytes>(), *this); }

}  // namespace serializer_detail

std::string SerModel::encode_to_vec() const {
  return serializer_detail::ModelBytes{objective, constraints, environment, name, sense}.encode_to_vec();
}

Result<Model> SerModel::decode(std::string_view bytes, const SideSource* sides) {
  serializer_detail::ModelBytes m;
  OV_CHECK(wire::read_message(bytes, "SerModel", serializer_detail::model_fields<serializer_detail::ModelBytes>(), m));
  const auto& [objective, constraints, environment, name, sense] = m;
  auto parsed = parse_sense(sense);
  if (!parsed) return wire::decoding_error(std::string(EnumParseError::kText));
  OV_TRY(Environment env, SerEnvironment::decode_v0(environment));
  SharedEnvironment shared(std::move(env));
  Model model = Model::with_environment(std::string(name), *parsed, shared);
  std::optional<VarId> objective_highest;
  OV_TRY(Expression obj, SerExpression::decode_v0(objective, shared, &objective_highest));
  model.set_objective(std::move(obj));
  OV_TRY(ConstraintCollection coll, SerConstraintCollection::decode(constraints, shared, sides));
  model.set_constraints(std::move(coll));
  OV_CHECK(serializer_detail::check_ids_held(model, objective_highest));
  return model;
}

}  // namespace ov
