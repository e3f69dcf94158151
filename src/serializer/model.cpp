// Writing and reading `SerModel`.
#include "serializer/model.h"

#include "serializer/versions/v0/constraint.h"
#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v0/expression.h"
#include "serializer/wire/reader.h"
#include "serializer/wire/writer.h"

namespace ov {

namespace {

// A model holds only variables of its environment; a message whose nested
// parts name other ids is refused rather than built as a broken model.
Status check_ids_in_environment(const Model& model) {
  auto env = model.environment().read();
  auto refuse = [](const Error& missing, std::string_view where) {
    return wire::decoding_error("the " + std::string(where) + " uses variable id " + missing.payload() +
                                ", which the environment does not hold");
  };
  if (auto r = model.objective().check_variables_exist_in(*env); !r.ok()) return refuse(r.error(), "objective");
  for (const auto& e : model.constraints()) {
    if (auto r = e.value.lhs().check_variables_exist_in(*env); !r.ok()) {
      return refuse(r.error(), "constraint '" + e.key + "'");
    }
  }
  return ok_status();
}

}  // namespace

SerModel SerModel::from_model(const Model& model) {
  SerModel m;
  m.objective = SerExpression::encode_nested(model.objective());
  m.constraints = SerConstraintCollection::from_collection(model.constraints()).encode_to_vec();
  {
    auto env = model.environment().read();
    m.environment = SerEnvironment::from_environment(*env).encode_to_vec();
  }
  m.name = model.name();
  m.sense = std::string(to_text(model.sense()));
  return m;
}

namespace serializer_detail {

ModelParts ModelParts::from_model(const Model& model) {
  ModelParts p;
  p.objective = SerExpression::from_expression(model.objective());
  p.objective_size_ = p.objective.encoded_size();
  p.constraints = SerConstraintCollection::from_collection(model.constraints()).encode_to_vec();
  {
    auto env = model.environment().read();
    p.environment = SerEnvironment::from_environment(*env).encode_to_vec();
  }
  p.name = model.name();
  p.sense = to_text(model.sense());
  return p;
}

std::size_t ModelParts::encoded_size() const {
  return wire::bytes_field_size(1, objective_size_) + wire::bytes_field_size(2, constraints.size()) +
         wire::bytes_field_size(3, environment.size()) + wire::bytes_field_size(4, name.size()) +
         wire::bytes_field_size(5, sense.size());
}

void ModelParts::write(wire::WireWriter& w) const {
  if (objective_size_ != 0) {
    w.key(1, wire::WireType::LengthDelimited);
    w.varint(objective_size_);
    objective.write(w);
  }
  w.bytes_field(2, constraints);
  w.bytes_field(3, environment);
  w.bytes_field(4, name);
  w.bytes_field(5, sense);
}

}  // namespace serializer_detail

std::string SerModel::encode_to_vec() const {
  const std::size_t size = wire::bytes_field_size(1, objective.size()) + wire::bytes_field_size(2, constraints.size()) +
                           wire::bytes_field_size(3, environment.size()) + wire::bytes_field_size(4, name.size()) +
                           wire::bytes_field_size(5, sense.size());
  wire::WireWriter w(size);
  w.bytes_field(1, objective);
  w.bytes_field(2, constraints);
  w.bytes_field(3, environment);
  w.bytes_field(4, name);
  w.bytes_field(5, sense);
  return std::move(w).finish();
}

Result<Model> SerModel::decode(std::string_view bytes) {
  std::string_view objective, constraints, environment, name, sense;
  wire::WireReader r(bytes);
  while (!r.at_end()) {
    wire::Key key{};
    if (!r.read_key(key)) return r.fail();
    bool ok = true;
    std::string_view field;
    switch (key.field) {
      case 1: field = "objective"; ok = r.read_bytes(key, objective); break;
      case 2: field = "constraints"; ok = r.read_bytes(key, constraints); break;
      case 3: field = "environment"; ok = r.read_bytes(key, environment); break;
      case 4: field = "name"; ok = r.read_string(key, name); break;
      case 5: field = "sense"; ok = r.read_string(key, sense); break;
      default:
        if (!r.skip(key)) return r.fail();
        continue;
    }
    if (!ok) return r.fail_in("SerModel", field);
  }
  auto parsed = parse_sense(sense);
  if (!parsed) return wire::decoding_error(std::string(EnumParseError::kText));
  OV_TRY(Environment env, SerEnvironment::decode_v0(environment));
  SharedEnvironment shared(std::move(env));
  Model model = Model::with_environment(std::string(name), *parsed, shared);
  OV_TRY(Expression obj, SerExpression::decode_v0(objective, shared));
  model.set_objective(std::move(obj));
  OV_TRY(ConstraintCollection coll, SerConstraintCollection::decode(constraints, shared));
  model.set_constraints(std::move(coll));
  OV_CHECK(check_ids_in_environment(model));
  return model;
}

}  // namespace ov
