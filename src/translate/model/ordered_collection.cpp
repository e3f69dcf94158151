// The lazy term walk. The position is (stage, row, column); each call resumes
// there and stops at the first item with a non-zero bias.
#include "translate/model/ordered_collection.h"

#include <algorithm>
#include <string>

namespace ov::translate {

std::optional<TermItem> ExpressionTerms::next() {
  const Expression& e = *e_;
  switch (stage_) {
    case Stage::Linear: {
      const auto& lin = e.linear().biases();
      while (row_ < lin.size()) {
        const OneVarTerm& t = lin[row_++];
        if (!is_zero(t.bias)) return TermItem{std::span<const VarId>(&t.idx, 1), t.bias};
      }
      stage_ = Stage::Quadratic;
      row_ = 0;
      col_ = 0;
      [[fallthrough]];
    }
    case Stage::Quadratic: {
      if (e.quadratic()) {
        const auto& adj = e.quadratic()->adj();
        while (row_ < adj.size()) {
          const auto& cols = adj[row_].neighborhood.terms;
          while (col_ < cols.size()) {
            const OneVarTerm& t = cols[col_++];
            if (is_zero(t.bias)) continue;
            pair_[0] = adj[row_].idx;
            pair_[1] = t.idx;
            return TermItem{std::span<const VarId>(pair_, 2), t.bias};
          }
          ++row_;
          col_ = 0;
        }
      }
      stage_ = Stage::HigherOrder;
      row_ = 0;
      [[fallthrough]];
    }
    case Stage::HigherOrder: {
      if (e.higher_order()) {
        const auto& map = e.higher_order()->entries();
        while (row_ < map.size()) {
          const auto& entry = map.at_index(row_++);
          if (is_zero(entry.value)) continue;
          higher_order::key_to_indices_into(entry.key, key_ids_);
          return TermItem{std::span<const VarId>(key_ids_), entry.value};
        }
      }
      stage_ = Stage::Offset;
      [[fallthrough]];
    }
    case Stage::Offset:
      stage_ = Stage::Done;
      if (!is_zero(e.offset())) return TermItem{std::span<const VarId>(), e.offset()};
      [[fallthrough]];
    case Stage::Done:
      return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// Distinct non-inverted variables in first-appearance order over several
// expressions, as the core's per-expression lists merged in order would give
// them, in one pass: every stored id (zero biases included) is marked in a
// flat vector, and only an id seen for the first time is looked up, under
// one read lock per run of expressions on the same environment. An id the
// environment does not hold is an internal failure.
class IdCollector {
 public:
  void take(const Expression& e, const Environment& env) {
    env_ = &env;
    for (const OneVarTerm& t : e.linear().biases()) visit(t.idx);
    if (e.quadratic()) {
      for (const TwoVarTerm& row : e.quadratic()->adj()) {
        for (const OneVarTerm& col : row.neighborhood.terms) {
          visit(row.idx);
          visit(col.idx);
        }
      }
    }
    if (e.higher_order()) {
      for (const auto& entry : *e.higher_order()) {
        higher_order::key_to_indices_into(entry.key, key_);
        for (VarId id : key_) visit(id);
      }
    }
  }
  // Expressions from `it` to `end` (`get` gives each one's expression), one
  // read lock per run of them on the same environment.
  template <class It, class Get>
  void take_all(It it, It end, Get get) {
    while (it != end) {
      const SharedEnvironment env = get(*it).env();
      auto guard = env.read();
      for (; it != end && get(*it).env().same(env); ++it) take(get(*it), *guard);
    }
  }
  std::vector<VarId> finish() { return std::move(out_); }

 private:
  void visit(VarId id) {
    if (id >= seen_.size()) {
      seen_.resize(std::max<std::size_t>(static_cast<std::size_t>(id) + 1, seen_.size() * 2), false);
    }
    if (seen_[id]) return;
    seen_[id] = true;
    const VariableRecord* rec = env_->find(id);
    if (rec == nullptr) fail_unexpected_error(Error(ErrorKind::VariableNotExisting, std::to_string(id)));
    if (rec->vtype != Vtype::InvertedBinary) out_.push_back(id);
  }

  const Environment* env_ = nullptr;
  std::vector<bool> seen_;
  std::vector<VarId> out_;
  std::vector<VarId> key_;
};

}  // namespace

std::vector<VarId> constraint_variable_ids(const ConstraintCollection& constraints) {
  IdCollector ids;
  ids.take_all(constraints.begin(), constraints.end(), [](const auto& entry) -> const Expression& { return entry.value.lhs(); });
  return ids.finish();
}

std::vector<VarId> model_variable_ids(const Model& model) { return model_variable_lists(model).model; }

ModelVariableLists model_variable_lists(const Model& model) {
  IdCollector constraint_ids;
  constraint_ids.take_all(model.constraints().begin(), model.constraints().end(),
                          [](const auto& entry) -> const Expression& { return entry.value.lhs(); });
  IdCollector objective_ids;
  {
    auto guard = model.objective().env().read();
    objective_ids.take(model.objective(), *guard);
  }
  ModelVariableLists lists{constraint_ids.finish(), objective_ids.finish()};
  // The objective's variables, then those of the constraints not among them.
  std::vector<bool> in_objective;
  for (VarId id : lists.model) {
    if (id >= in_objective.size()) in_objective.resize(static_cast<std::size_t>(id) + 1, false);
    in_objective[id] = true;
  }
  for (VarId id : lists.constraints) {
    if (id >= in_objective.size() || !in_objective[id]) lists.model.push_back(id);
  }
  return lists;
}

std::vector<Vtype> model_vtypes(const Model& model) { return model.vtypes(); }

}  // namespace ov::translate
