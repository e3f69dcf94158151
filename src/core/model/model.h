// An optimisation problem: a name, a sense, an objective and keyed
// constraints over the variables of one environment. The model owns its
// fields and shares the environment through its handle (the objective and
// every constraint hold further copies of it). The variables of a model are
// the distinct non-inverted variables of its objective and constraints, in
// first-appearance order; variables registered but unused are not among
// them. No lock of its own: the binding layer keeps models in shared holders.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/constraint_collection.h"
#include "core/sample_source.h"
#include "core/solution/solution.h"

namespace ov {

class Model {
 public:
  // A model on a new empty environment.
  static Model make(std::optional<std::string> name, Sense sense);
  // Name (default "unnamed"), a zero objective on `env`, no constraints.
  static Model with_environment(std::optional<std::string> name, Sense sense, SharedEnvironment env);

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }
  Sense sense() const { return sense_; }
  void set_sense(Sense sense) { sense_ = sense; }
  const Expression& objective() const { return objective_; }
  // Mutable access may change any expression: it drops the substitution index.
  Expression& objective() {
    substitution_index_.drop();
    return objective_;
  }
  const ConstraintCollection& constraints() const { return constraints_; }
  ConstraintCollection& constraints() {
    substitution_index_.drop();
    return constraints_;
  }
  void set_constraints(ConstraintCollection constraints) {
    substitution_index_.drop();
    constraints_ = std::move(constraints);
  }
  const SharedEnvironment& environment() const { return environment_; }

  // The one check before an expression or a constraint enters the model.
  // An expression of this environment passes unchanged. One of another
  // environment passes only when every variable it uses is registered here
  // under the same id, with the same name and vtype (an environment decoded
  // or deep-cloned from this one), and then refers to this environment;
  // otherwise `DifferentEnvironments`, and the argument is left as it was.
  Status adopt_expression(Expression& e) const;
  Status adopt_constraint(Constraint& c) const { return adopt_expression(c.lhs()); }

  // Replaces the objective (the caller passes one of this environment, or
  // one that `adopt_expression` accepted) and, when given, the sense.
  void set_objective(Expression objective, std::optional<Sense> sense = std::nullopt);

  Result<Variable> add_variable(std::string_view name, Vtype vtype,
                                const std::optional<BoundsRequest>& bounds) const;
  Result<Variable> add_variable_with_fallback(std::string_view name, Vtype vtype,
                                              const std::optional<BoundsRequest>& bounds,
                                              std::optional<std::span<const std::uint64_t>> numbers = {}) const;
  Result<Variable> get_variable(std::string_view name) const;

  // Replaces `target` by `replacement` in the objective, then in each
  // constraint's lhs (constants stay in the lhs), and removes `target` from
  // the environment unless the replacement holds it. A failure in a
  // constraint keeps what was already substituted.
  Status substitute(const Variable& target, const Expression& replacement);

  ModelSpecs get_specs() const;
  bool satisfies(const ModelSpecs& requirement) const { return get_specs().satisfies(requirement); }
  std::size_t num_variables() const { return variable_ids().size(); }
  // Objective first, then the constraints in order; each variable once.
  std::vector<Variable> variables() const;
  std::vector<VarId> variable_ids() const;
  // Each distinct vtype once, in the same walk as `variables`.
  std::vector<Vtype> vtypes() const;

  // The constraints that `sample` violates, copies under their keys in the
  // model's order; exact comparisons. Every variable of the environment
  // needs a value in the sample as soon as there is a constraint.
  Result<ConstraintCollection> violated_constraints(const SampleSource& sample) const;

  // Per sample: objective value, constraint flags, bound flags of every
  // column and feasibility, in a new solution beside a copy of the samples.
  Result<Solution> evaluate(const Solution& solution) const;
  // The same, moving the samples, counts, raw energies and timing of a
  // solution the caller gives up instead of copying them.
  Result<Solution> evaluate(Solution&& solution) const;

  // Name, environment contents, objective, constraints and sense; one-sided
  // where the environment and objective comparisons are.
  static bool equal_contents(const Model& a, const Model& b);

  // Shares the environment.
  Model clone() const { return *this; }
  // Copies the environment (new id) and rebinds everything to the copy.
  Model deep_clone() const;

 private:
  // Which expressions a substitution must visit, so that a run of
  // substitutions over many variables does not read every constraint per
  // call. Places: 0 is the objective, i + 1 constraint i. `always` lists the
  // expressions a rebuild changes whatever the target (zero biases, a -0.0
  // offset, higher-order terms, empty quadratic rows); `by_id[v]` the ones
  // whose stored terms name v. Both may list more than that (sorted and
  // deduplicated on use, and each listed expression is checked as before),
  // never less. Built on the first substitution; dropped by every other
  // mutable access and never copied with the model.
  struct SubstitutionIndex {
    std::vector<std::uint32_t> always;
    std::vector<std::vector<std::uint32_t>> by_id;
  };
  class SubstitutionIndexSlot {
   public:
    SubstitutionIndexSlot() = default;
    SubstitutionIndexSlot(const SubstitutionIndexSlot&) {}
    SubstitutionIndexSlot& operator=(const SubstitutionIndexSlot&) {
      drop();
      return *this;
    }
    SubstitutionIndexSlot(SubstitutionIndexSlot&&) noexcept = default;
    SubstitutionIndexSlot& operator=(SubstitutionIndexSlot&&) noexcept = default;
    void drop() { index_.reset(); }
    SubstitutionIndex* get() const { return index_.get(); }
    void set(std::unique_ptr<SubstitutionIndex> index) { index_ = std::move(index); }

   private:
    std::unique_ptr<SubstitutionIndex> index_;
  };

  // The index when every expression of the model is of its environment
  // (built now if there is none); otherwise none and the caller walks all.
  SubstitutionIndex* substitution_index();
  Expression& expression_at(std::uint32_t place) {
    return place == 0 ? objective_ : constraints_.constraint_at_index(place - 1).lhs();
  }

  Model(std::string name, Sense sense, SharedEnvironment env)
      : name_(std::move(name)), objective_(env), environment_(std::move(env)), sense_(sense) {}

  std::string name_;
  Expression objective_;
  ConstraintCollection constraints_;
  SharedEnvironment environment_;
  Sense sense_;
  SubstitutionIndexSlot substitution_index_;
};

namespace model {
// For the one print layout of a model that no caller selects.
[[noreturn]] void not_implemented();
}  // namespace model

}  // namespace ov
