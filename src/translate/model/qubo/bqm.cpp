// Binary-quadratic-model arrays: export to coordinate lists over the used
// variables, import by adding every entry into a new model's objective.
#include <algorithm>
#include <string>
#include <vector>

#include "core/expression/term_ids.h"
#include "translate/model/ordered_collection.h"
#include "translate/model/qubo/folding.h"
#include "translate/model/qubo/qubo.h"

namespace ov::bqm {

namespace {

using qubo_detail::Factor;
using qubo_detail::kNoPosition;

Error vtype_error(const char* text) { return Error(ErrorKind::Vtype, text); }

}  // namespace

Result<Bqm> model_to_bqm(const Model& model) {
  const Expression& objective = model.objective();
  if (objective.has_higher_order()) return Error(ErrorKind::ModelNotQuadratic);
  if (!model.constraints().empty()) return Error(ErrorKind::ModelNotUnconstrained);
  if (model.sense() == Sense::Max) return Error(ErrorKind::ModelSenseNotMinimize);
  Bqm b;
  auto env = model.environment().read();
  std::vector<std::uint32_t> position(env->next_id(), kNoPosition);
  // Records by id, looked up once per term variable.
  std::vector<const VariableRecord*> records(env->next_id(), nullptr);
  bool env_inverts = false;
  for (const auto& [id, rec] : env->variables()) {
    records[id] = &rec;
    env_inverts = env_inverts || rec.vtype == Vtype::InvertedBinary;
  }
  auto record_of = [&](VarId id) -> const VariableRecord& {
    const VariableRecord* rec = id < records.size() ? records[id] : nullptr;
    if (rec == nullptr) fail("variable " + std::to_string(id) + " of the objective is not in its environment");
    return *rec;
  };
  // The model's variables in first-use order and their distinct types, as
  // the model's variable and type lists give them (constraints are refused
  // above), from one walk over every stored term, zero biases included:
  // inverted binaries are in neither, and an id the environment does not
  // hold fails as those lists fail.
  std::vector<Vtype> types;
  std::vector<bool> seen(records.size(), false);
  auto visit = [&](VarId id) {
    if (id < seen.size() && seen[id]) return;
    const VariableRecord* rec = id < records.size() ? records[id] : nullptr;
    if (rec == nullptr) fail_unexpected_error(Error(ErrorKind::VariableNotExisting, std::to_string(id)));
    seen[id] = true;
    if (rec->vtype == Vtype::InvertedBinary) return;
    position[id] = static_cast<std::uint32_t>(b.names.size());
    b.names.push_back(rec->name);
    if (std::find(types.begin(), types.end(), rec->vtype) == types.end()) types.push_back(rec->vtype);
  };
  walk_term_ids(objective, visit);
  // Partners of inverted binaries join the names and bring the binary type.
  bool folds = false;
  if (env_inverts) translate::for_each_term(objective, [&](const translate::TermItem& item) {
    for (VarId id : item.ids) {
      const VariableRecord& rec = record_of(id);
      if (rec.vtype != Vtype::InvertedBinary) continue;
      folds = true;
      if (!rec.inverse || *rec.inverse >= position.size()) {
        fail("the partner of inverted variable " + rec.name + " is not in its environment");
      }
      const VarId partner = *rec.inverse;
      if (position[partner] != kNoPosition) continue;
      position[partner] = static_cast<std::uint32_t>(b.names.size());
      b.names.push_back(record_of(partner).name);
    }
  });
  if (folds && std::find(types.begin(), types.end(), Vtype::Binary) == types.end()) {
    types.push_back(Vtype::Binary);
  }
  if (types.size() != 1) return vtype_error("variables have different vtypes");
  if (types[0] != Vtype::Binary && types[0] != Vtype::Spin) {
    return vtype_error("vtype is not Vtype.BINARY or Vtype.SPIN");
  }
  b.vtype = types[0];

  auto make_factor = [&](VarId id) -> Factor {
    const VariableRecord& rec = record_of(id);
    if (rec.vtype == Vtype::InvertedBinary) return {position[*rec.inverse], 1.0, -1.0};
    if (position[id] == kNoPosition) fail("variable " + rec.name + " has no position");
    return {position[id], 0.0, 1.0};
  };
  // Each id's factor is made on first use, then read by index.
  std::vector<Factor> factors(records.size(), Factor{kNoPosition, 0.0, 0.0});
  auto factor = [&](VarId id) -> Factor {
    if (id >= factors.size()) return make_factor(id);  // fails: not in the environment
    Factor& f = factors[id];
    if (f.position == kNoPosition) [[unlikely]] f = make_factor(id);
    return f;
  };
  b.linear.assign(b.names.size(), 0.0);
  // One entry per stored pair at most (squares and folded pairs take none):
  // room for all of them at once, so the lists are never copied as they grow.
  std::size_t pairs = 0;
  if (objective.quadratic()) {
    for (const TwoVarTerm& row : objective.quadratic()->adj()) pairs += row.neighborhood.terms.size();
  }
  b.rows.reserve(pairs);
  b.cols.reserve(pairs);
  b.quadratic.reserve(pairs);
  b.offset = objective.offset();
  const bool spin = b.vtype == Vtype::Spin;
  auto add_offset = [&](double c) { b.offset += c; };
  auto add_linear = [&](std::uint32_t p, double c) { b.linear[p] += c; };
  auto add_pair = [&](std::uint32_t i, std::uint32_t j, double c) {
    if (i == j) {
      if (spin) {
        b.offset += c;
      } else {
        b.linear[i] += c;
      }
      return;
    }
    b.rows.push_back(static_cast<std::int32_t>(i));
    b.cols.push_back(static_cast<std::int32_t>(j));
    b.quadratic.push_back(c);
  };
  qubo_detail::expand_terms(objective, factor, add_offset, add_linear, add_pair);
  bool higher = false;
  if (objective.higher_order()) {
    for (const auto& entry : *objective.higher_order()) higher = higher || !is_zero(entry.value);
  }
  // Non-zero higher-order terms whose biases happen to sum to 0.
  if (higher) return Error(ErrorKind::ModelNotQuadratic);
  // Adding +0.0 turns -0.0 into 0.0 and leaves every other value alone.
  b.offset += 0.0;
  return b;
}

Result<Model> bqm_to_model(std::vector<std::string> vars, Vtype vtype, double offset,
                           std::span<const double> linears, std::span<const std::uint64_t> linear_indices,
                           std::span<const double> quads, std::span<const std::uint64_t> quads_rows,
                           std::span<const std::uint64_t> quads_cols, std::optional<std::string> name) {
  Model model = Model::make(std::move(name), Sense::Min);
  std::vector<VarId> ids;
  ids.reserve(vars.size());
  {
    auto env = model.environment().write();
    env->reserve(vars.size());
    for (const std::string& v : vars) {
      OV_TRY(VarId id, env->add_variable(v, vtype, std::nullopt));
      ids.push_back(id);
    }
  }
  const std::size_t n = ids.size();
  Expression& objective = model.objective();
  objective.add_assign_scalar(offset);

  const std::size_t k_linear = std::min(linears.size(), linear_indices.size());
  for (std::size_t i = 0; i < k_linear; ++i) {
    const std::uint64_t p = linear_indices[i];
    if (p >= n) fail_index(n, static_cast<std::size_t>(p));
    objective.linear().add_term(ids[p], linears[i]);
  }
  const std::size_t k_quad = std::min({quads.size(), quads_rows.size(), quads_cols.size()});
  for (std::size_t i = 0; i < k_quad; ++i) {
    const std::uint64_t r = quads_rows[i];
    if (r >= n) fail_index(n, static_cast<std::size_t>(r));
    const std::uint64_t c = quads_cols[i];
    if (c >= n) fail_index(n, static_cast<std::size_t>(c));
    const double bias = quads[i];
    if (is_zero(bias)) continue;
    if (r != c) {
      objective.quadratic_part().add_term(ids[r], ids[c], bias);
      continue;
    }
    // The product x * x by the variable type.
    switch (vtype) {
      case Vtype::Binary:
      case Vtype::InvertedBinary: objective.linear().add_term(ids[r], bias); break;
      case Vtype::Spin: objective.add_assign_scalar(bias); break;
      case Vtype::Integer:
      case Vtype::Real: objective.quadratic_part().add_term(ids[r], ids[r], bias); break;
    }
  }
  return model;
}

}  // namespace ov::bqm
