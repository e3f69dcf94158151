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

// The export's phases over the objective: its variables listed in first-use
// order (`list_variables`), their one type settled (`settle_vtype`), and its
// terms expanded into the lists (`expand`).
class BqmExport {
 public:
  BqmExport(const Expression& objective, const Environment& env) : objective_(objective) {
    position_.assign(env.next_id(), kNoPosition);
    // Records by id, looked up once per term variable.
    records_.assign(env.next_id(), nullptr);
    for (const auto& [id, rec] : env.variables()) {
      records_[id] = &rec;
      env_inverts_ = env_inverts_ || rec.vtype == Vtype::InvertedBinary;
    }
  }

  void list_variables();
  Status settle_vtype();
  void expand();
  Bqm take() { return std::move(b_); }

 private:
  const VariableRecord& record_of(VarId id) const {
    const VariableRecord* rec = id < records_.size() ? records_[id] : nullptr;
    if (rec == nullptr) fail("variable " + std::to_string(id) + " of the objective is not in its environment");
    return *rec;
  }
  void add_inverted_partners();

  const Expression& objective_;
  Bqm b_;
  std::vector<std::uint32_t> position_;
  std::vector<const VariableRecord*> records_;
  bool env_inverts_ = false;
  std::vector<Vtype> types_;
  bool folds_ = false;
};

// The model's variables in first-use order and their distinct types, as
// the model's variable and type lists give them (constraints are refused
// before), from one walk over every stored term, zero biases included:
// inverted binaries are in neither, and an id the environment does not
// hold fails as those lists fail.
void BqmExport::list_variables() {
  std::vector<bool> seen(records_.size(), false);
  auto visit = [&](VarId id) {
    if (id < seen.size() && seen[id]) return;
    const VariableRecord* rec = id < records_.size() ? records_[id] : nullptr;
    if (rec == nullptr) fail_unexpected_error(Error(ErrorKind::VariableNotExisting, std::to_string(id)));
    seen[id] = true;
    if (rec->vtype == Vtype::InvertedBinary) return;
    position_[id] = static_cast<std::uint32_t>(b_.names.size());
    b_.names.push_back(rec->name);
    if (std::find(types_.begin(), types_.end(), rec->vtype) == types_.end()) types_.push_back(rec->vtype);
  };
  walk_term_ids(objective_, visit);
  if (env_inverts_) add_inverted_partners();
}

// Partners of inverted binaries join the names and bring the binary type.
void BqmExport::add_inverted_partners() {
  translate::for_each_term(objective_, [&](const translate::TermItem& item) {
    for (VarId id : item.ids) {
      const VariableRecord& rec = record_of(id);
      if (rec.vtype != Vtype::InvertedBinary) continue;
      folds_ = true;
      if (!rec.inverse || *rec.inverse >= position_.size()) {
        fail("the partner of inverted variable " + rec.name + " is not in its environment");
      }
      const VarId partner = *rec.inverse;
      if (position_[partner] != kNoPosition) continue;
      position_[partner] = static_cast<std::uint32_t>(b_.names.size());
      b_.names.push_back(record_of(partner).name);
    }
  });
}

Status BqmExport::settle_vtype() {
  if (folds_ && std::find(types_.begin(), types_.end(), Vtype::Binary) == types_.end()) {
    types_.push_back(Vtype::Binary);
  }
  if (types_.size() != 1) return vtype_error("variables have different vtypes");
  if (types_[0] != Vtype::Binary && types_[0] != Vtype::Spin) {
    return vtype_error("vtype is not Vtype.BINARY or Vtype.SPIN");
  }
  b_.vtype = types_[0];
  return ok_status();
}

void BqmExport::expand() {
  auto make_factor = [&](VarId id) -> Factor {
    const VariableRecord& rec = record_of(id);
    if (rec.vtype == Vtype::InvertedBinary) return {position_[*rec.inverse], 1.0, -1.0};
    if (position_[id] == kNoPosition) fail("variable " + rec.name + " has no position");
    return {position_[id], 0.0, 1.0};
  };
  // Each id's factor is made on first use, then read by index.
  std::vector<Factor> factors(records_.size(), Factor{kNoPosition, 0.0, 0.0});
  auto factor = [&](VarId id) -> Factor {
    if (id >= factors.size()) return make_factor(id);  // fails: not in the environment
    Factor& f = factors[id];
    if (f.position == kNoPosition) [[unlikely]] f = make_factor(id);
    return f;
  };
  Bqm& b = b_;
  b.linear.assign(b.names.size(), 0.0);
  // One entry per stored pair at most (squares and folded pairs take none):
  // room for all of them at once, so the lists are never copied as they grow.
  std::size_t pairs = 0;
  if (objective_.quadratic()) {
    for (const TwoVarTerm& row : objective_.quadratic()->adj()) pairs += row.neighborhood.terms.size();
  }
  b.rows.reserve(pairs);
  b.cols.reserve(pairs);
  b.quadratic.reserve(pairs);
  b.offset = objective_.offset();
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
  qubo_detail::expand_terms(objective_, factor, add_offset, add_linear, add_pair);
}

}  // namespace

Result<Bqm> model_to_bqm(const Model& model) {
  OV_CHECK(qubo_detail::check_exportable(model));
  const Expression& objective = model.objective();
  auto env = model.environment().read();
  BqmExport bqm(objective, *env);
  bqm.list_variables();
  OV_CHECK(bqm.settle_vtype());
  bqm.expand();
  bool higher = false;
  if (objective.higher_order()) {
    for (const auto& entry : *objective.higher_order()) higher = higher || !is_zero(entry.value);
  }
  // Non-zero higher-order terms whose biases happen to sum to 0.
  if (higher) return Error(ErrorKind::ModelNotQuadratic);
  Bqm b = bqm.take();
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
