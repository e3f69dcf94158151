// The lazy term walk. The position is (stage, row, column); each call resumes
// there and stops at the first item with a non-zero bias.
#include "translate/model/ordered_collection.h"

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

std::vector<VarId> constraint_variable_ids(const ConstraintCollection& constraints) {
  std::vector<VarId> out;
  std::vector<bool> seen;
  for (const auto& entry : constraints) {
    for (VarId id : entry.value.lhs().variable_ids()) {
      if (id >= seen.size()) seen.resize(static_cast<std::size_t>(id) + 1, false);
      if (seen[id]) continue;
      seen[id] = true;
      out.push_back(id);
    }
  }
  return out;
}

std::vector<VarId> model_variable_ids(const Model& model) { return model.variable_ids(); }

std::vector<Vtype> model_vtypes(const Model& model) { return model.vtypes(); }

}  // namespace ov::translate
