// Model to dense QUBO matrix. Rows follow the environment's own order; the
// position of a variable is looked up in a vector indexed by id, since ids
// are dense and below the environment's next id.
#include <algorithm>

#include "translate/model/ordered_collection.h"
#include "translate/model/qubo/folding.h"
#include "translate/model/qubo/qubo.h"

namespace ov::qubo {

namespace {

using qubo_detail::Factor;
using qubo_detail::kNoPosition;

Error vtype_error(const char* text) { return Error(ErrorKind::Vtype, text); }

// Whether a non-zero term of the objective names an inverted binary.
bool uses_inverted(const Expression& e, const Environment& env) {
  bool found = false;
  translate::for_each_term(e, [&](const translate::TermItem& item) {
    for (VarId id : item.ids) {
      const VariableRecord* rec = env.find(id);
      if (rec != nullptr && rec->vtype == Vtype::InvertedBinary) found = true;
    }
  });
  return found;
}

}  // namespace

Result<Qubo> model_to_qubo(const Model& model) {
  const Expression& objective = model.objective();
  if (objective.has_higher_order()) return Error(ErrorKind::ModelNotQuadratic);
  if (!model.constraints().empty()) return Error(ErrorKind::ModelNotUnconstrained);
  if (model.sense() == Sense::Max) return Error(ErrorKind::ModelSenseNotMinimize);
  const std::vector<Vtype> types = translate::model_vtypes(model);
  if (types.size() > 1) return vtype_error("model's variables must be a single vtype");
  if (types.size() == 1 && types[0] != Vtype::Binary && types[0] != Vtype::Spin) {
    return vtype_error("model's vtype must be binary or spin");
  }
  Qubo q;
  q.vtype = types.empty() ? Vtype::Binary : types[0];
  q.name = model.name();

  // Only the environment's lock is taken, once, for the whole walk.
  auto env = model.environment().read();
  if (q.vtype == Vtype::Spin && uses_inverted(objective, *env)) {
    return vtype_error("model's variables must be a single vtype");
  }
  q.n = env->size();
  q.variable_names.reserve(q.n);
  std::vector<std::uint32_t> position(env->next_id(), kNoPosition);
  for (const auto& [id, rec] : env->variables()) {
    position[id] = static_cast<std::uint32_t>(q.variable_names.size());
    q.variable_names.push_back(rec.name);
  }
  auto factor = [&](VarId id) -> Factor {
    const VariableRecord* rec = id < position.size() ? env->find(id) : nullptr;
    if (rec == nullptr) fail("variable " + std::to_string(id) + " of the objective is not in its environment");
    if (rec->vtype == Vtype::InvertedBinary) {
      if (!rec->inverse || *rec->inverse >= position.size() || position[*rec->inverse] == kNoPosition) {
        fail("the partner of inverted variable " + rec->name + " is not in its environment");
      }
      return {position[*rec->inverse], 1.0, -1.0};
    }
    return {position[id], 0.0, 1.0};
  };

  const std::size_t n = q.n;
  q.matrix.assign(n * n, 0.0);
  double* m = q.matrix.data();
  q.offset = objective.offset();
  auto add_offset = [&](double c) { q.offset += c; };
  auto add_linear = [&](std::uint32_t p, double c) { m[p * n + p] += c; };
  const bool spin = q.vtype == Vtype::Spin;
  auto add_pair = [&](std::uint32_t i, std::uint32_t j, double c) {
    if (i == j) {
      // Binary x*x is x; spin s*s is 1.
      if (spin) {
        q.offset += c;
      } else {
        m[i * n + i] += c;
      }
      return;
    }
    m[i * n + j] += c / 2;
    m[j * n + i] += c / 2;
  };
  translate::for_each_term(objective, [&](const translate::TermItem& item) {
    switch (item.ids.size()) {
      case 1: qubo_detail::expand_single(item.bias, factor(item.ids[0]), add_offset, add_linear); break;
      case 2:
        qubo_detail::expand_pair(item.bias, factor(item.ids[0]), factor(item.ids[1]), add_offset, add_linear,
                                 add_pair);
        break;
      default: break;  // the offset is read above; higher-order biases sum to 0 here
    }
  });
  return q;
}

}  // namespace ov::qubo
