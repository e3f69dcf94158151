// Model construction, the objective and variable operations, substitution,
// the derived descriptions (variables, vtypes, specs) and the violated
// constraints of one sample, the content comparison and the two copies.
// Environment locks are taken only inside the expression and environment
// operations called here, one at a time.
#include "core/model/model.h"

#include <algorithm>
#include <limits>

#include "core/expression/term_ids.h"

namespace ov {

Model Model::make(std::optional<std::string> name, Sense sense) {
  return with_environment(std::move(name), sense, SharedEnvironment::new_empty());
}

Model Model::with_environment(std::optional<std::string> name, Sense sense, SharedEnvironment env) {
  return Model(name ? std::move(*name) : std::string("unnamed"), sense, std::move(env));
}

void Model::set_objective(Expression objective, std::optional<Sense> sense) {
  substitution_index_.drop();
  if (sense) sense_ = *sense;
  objective_ = std::move(objective);
}

Status Model::adopt_expression(Expression& e) const {
  if (e.env().same_env(environment_)) return ok_status();
  // The foreign records first, under that environment's lock alone, then
  // the comparison under this one's: never both locks at once.
  struct Used {
    VarId id;
    std::string name;
    Vtype vtype;
  };
  const std::vector<VarId> ids = e.stored_ids();
  std::vector<Used> used;
  {
    auto foreign = e.env().read();
    used.reserve(ids.size());
    for (VarId id : ids) {
      const VariableRecord* rec = foreign->find(id);
      if (rec == nullptr) return Error(ErrorKind::DifferentEnvironments);
      used.push_back({id, rec->name, rec->vtype});
    }
  }
  {
    auto own = environment_.read();
    for (const Used& u : used) {
      const VariableRecord* rec = own->find(u.id);
      if (rec == nullptr || rec->name != u.name || rec->vtype != u.vtype) {
        return Error(ErrorKind::DifferentEnvironments);
      }
    }
  }
  e.replace_env(environment_);
  return ok_status();
}

Result<Variable> Model::add_variable(std::string_view name, Vtype vtype,
                                     const std::optional<BoundsRequest>& bounds) const {
  return environment_.add_variable(name, vtype, bounds);
}

Result<Variable> Model::add_variable_with_fallback(std::string_view name, Vtype vtype,
                                                   const std::optional<BoundsRequest>& bounds,
                                                   std::optional<std::span<const std::uint64_t>> numbers) const {
  return environment_.add_variable_with_fallback(name, vtype, bounds, numbers);
}

Result<Variable> Model::get_variable(std::string_view name) const { return environment_.get_variable(name); }

namespace {

// An id no expression is expected to hold: `substitute_keeps` of it is false
// only for the reasons that do not depend on the target (and, should an
// expression hold it after all, that expression is merely listed as one to
// visit always).
constexpr VarId kNoTarget = std::numeric_limits<VarId>::max();

void list_place(std::vector<std::vector<std::uint32_t>>& by_id, VarId id, std::uint32_t place) {
  if (id >= by_id.size()) by_id.resize(static_cast<std::size_t>(id) + 1);
  by_id[id].push_back(place);
}

}  // namespace

Model::SubstitutionIndex* Model::substitution_index() {
  if (SubstitutionIndex* index = substitution_index_.get()) return index;
  const std::size_t count = constraints_.size() + 1;
  if (count > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  auto index = std::make_unique<SubstitutionIndex>();
  const auto env_id = environment_.id();
  for (std::uint32_t place = 0; place < count; ++place) {
    const Expression& e = expression_at(place);
    if (e.env().id() != env_id) return nullptr;
    if (!e.substitute_keeps(kNoTarget)) index->always.push_back(place);
    for (VarId id : e.stored_ids()) list_place(index->by_id, id, place);
  }
  substitution_index_.set(std::move(index));
  return substitution_index_.get();
}

Status Model::substitute(const Variable& target, const Expression& replacement) {
  // An expression that does not hold the target, and that its rebuild would
  // leave as it is, is not rebuilt, once the checks of the rebuild have
  // passed for it (the environments, then that the target exists): so a call
  // builds only the expressions holding the target.
  bool exists = false;
  auto rebuild = [&](Expression& e) -> Status {
    if (e.env().id() == target.env().id() && e.env().id() == replacement.env().id() &&
        e.substitute_keeps(target.id())) {
      if (!exists) OV_CHECK(target.ensure_exists());
      exists = true;
      return ok_status();
    }
    OV_TRY(Expression rebuilt, e.substitute(target, replacement));
    e = std::move(rebuilt);
    return ok_status();
  };
  const auto env_id = environment_.id();
  SubstitutionIndex* index =
      target.env().id() == env_id && replacement.env().id() == env_id ? substitution_index() : nullptr;
  if (index == nullptr) {
    // Every expression in order, as the checks may fail anywhere.
    substitution_index_.drop();
    OV_CHECK(rebuild(objective_));
    for (std::size_t i = 0; i < constraints_.size(); ++i) OV_CHECK(rebuild(constraints_.constraint_at_index(i).lhs()));
    if (!replacement.contains_variable(target)) environment_.remove_variable(target);
    return ok_status();
  }
  // Every expression and both arguments are of this environment, so the
  // first check that can fail is the target's existence, at the objective;
  // past it, an expression the index leaves out keeps and fails nothing.
  OV_CHECK(target.ensure_exists());
  exists = true;
  const VarId tid = target.id();
  std::vector<std::uint32_t> places = index->always;
  if (tid < index->by_id.size()) places.insert(places.end(), index->by_id[tid].begin(), index->by_id[tid].end());
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  const std::vector<VarId> added = replacement.stored_ids();
  std::vector<std::uint32_t> always;
  std::vector<std::uint32_t> rebuilt;
  for (std::uint32_t place : places) {
    Expression& e = expression_at(place);
    if (e.substitute_keeps(tid)) continue;
    Status status = rebuild(e);
    if (!status.ok()) {
      // What was rebuilt so far stays; the index is not worth mending.
      substitution_index_.drop();
      return status;
    }
    rebuilt.push_back(place);
    if (!e.substitute_keeps(kNoTarget)) always.push_back(place);
    // The rebuilt terms name the old ids (still listed) and the replacement's.
    for (VarId id : added) {
      if (id != tid) list_place(index->by_id, id, place);
    }
  }
  index->always = std::move(always);
  // Only a rebuilt expression can hold the target now, and only when the
  // replacement's terms name it.
  if (std::binary_search(added.begin(), added.end(), tid)) {
    if (tid >= index->by_id.size()) index->by_id.resize(static_cast<std::size_t>(tid) + 1);
    index->by_id[tid] = std::move(rebuilt);
  } else if (tid < index->by_id.size()) {
    std::vector<std::uint32_t>().swap(index->by_id[tid]);
  }
  if (!replacement.contains_variable(target)) environment_.remove_variable(target);
  return ok_status();
}

namespace {

// A removed variable fails as the expressions' own walks report it (the
// same walk, so the same variable first).
void fail_removed_variable(const Model& m) {
  (void)m.objective().vtypes();
  for (const auto& e : m.constraints()) (void)e.value.lhs().vtypes();
}

// Each variable of the model's terms once, in the order of the walk (the
// objective's, then each constraint's), in one walk under one lock, each id
// looked up once; f(id, vtype). A removed variable fails as every walk over
// the model's variables does.
template <class F>
void for_each_model_variable(const Model& m, F&& f) {
  bool removed = false;
  {
    auto env = m.environment().read();
    std::vector<bool> seen(static_cast<std::size_t>(env->next_id()), false);
    auto visit = [&](VarId id) {
      if (id >= seen.size()) {
        removed = true;
        return;
      }
      if (seen[id]) return;
      const VariableRecord* rec = env->find(id);
      if (rec == nullptr) {
        removed = true;
        return;
      }
      seen[id] = true;
      f(id, rec->vtype);
    };
    walk_term_ids(m.objective(), visit);
    for (const auto& e : m.constraints()) walk_term_ids(e.value.lhs(), visit);
  }
  if (removed) fail_removed_variable(m);
}

}  // namespace

std::vector<VarId> Model::variable_ids() const {
  std::vector<VarId> out;
  // Inverted binaries are left out, as the model's variable count leaves them out.
  for_each_model_variable(*this, [&](VarId id, Vtype t) {
    if (t != Vtype::InvertedBinary) out.push_back(id);
  });
  return out;
}

std::vector<Variable> Model::variables() const {
  std::vector<Variable> out;
  for (VarId id : variable_ids()) out.emplace_back(environment_, id);
  return out;
}

std::vector<Vtype> Model::vtypes() const {
  std::vector<Vtype> out;
  // Inverted binaries are left out, as each expression's vtypes leave them out.
  for_each_model_variable(*this, [&](VarId, Vtype t) {
    if (t != Vtype::InvertedBinary && std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  });
  return out;
}

ModelSpecs Model::get_specs() const {
  ModelSpecs specs;
  // The vtypes in use and the number of distinct variables in one walk. The
  // number leaves inverted binaries out, as `num_variables` does; the vtypes
  // do not, so a requirement that does not admit `InvertedBinary` rejects a
  // model that uses one.
  std::uint8_t vtype_bits = 0;
  std::uint64_t in_use = 0;
  for_each_model_variable(*this, [&](VarId, Vtype t) {
    if (t != Vtype::InvertedBinary) ++in_use;
    vtype_bits |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(t));
  });
  specs.vtypes = VtypeSet{vtype_bits};
  std::uint64_t max_constraint_degree = 0;
  std::vector<Ctype> kinds;
  for (const auto& e : constraints_) {
    max_constraint_degree = std::max(max_constraint_degree, e.value.lhs().degree());
    switch (e.value.comparator()) {
      case Comparator::Eq: kinds.push_back(Ctype::Equality); break;
      case Comparator::Le: kinds.push_back(Ctype::LessEqual); break;
      case Comparator::Ge: kinds.push_back(Ctype::GreaterEqual); break;
    }
  }
  specs.constraints = CtypeSet::from_ctypes(kinds);
  specs.max_constraint_degree = max_constraint_degree;
  specs.max_degree = objective_.degree();
  specs.max_num_variables = in_use;
  specs.sense = sense_;
  return specs;
}

Result<ConstraintCollection> Model::violated_constraints(const SampleSource& sample) const {
  ConstraintCollection violated;
  for (const auto& e : constraints_) {
    OV_TRY(double value, e.value.lhs().evaluate_sample(sample));
    if (e.value.holds(value)) continue;
    OV_CHECK(violated.add_constraint(e.value.clone(), e.key));
  }
  return violated;
}

bool Model::equal_contents(const Model& a, const Model& b) {
  return a.name_ == b.name_ && a.environment_.equal_contents(b.environment_) &&
         Expression::equal_contents(a.objective_, b.objective_) &&
         ConstraintCollection::equal_contents(a.constraints_, b.constraints_) && a.sense_ == b.sense_;
}

Model Model::deep_clone() const {
  SharedEnvironment env = environment_.deep_clone();
  Model copy(name_, sense_, env);
  copy.objective_ = objective_.clone();
  copy.objective_.replace_env(env);
  copy.constraints_ = constraints_.clone_with_environment(env);
  return copy;
}

namespace model {
void not_implemented() { fail_not_implemented(); }
}  // namespace model

}  // namespace ov
