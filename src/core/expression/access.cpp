// Queries over a whole expression: its distinct variables and their types,
// its non-zero items, its degree. Every walk follows the storage order
// (linear, quadratic rows and columns, higher-order entries in map order), so
// the lists users see keep first-appearance order.
#include <algorithm>

#include "core/expression/expression.h"
#include "core/expression/term_ids.h"

namespace ov {
namespace {

[[noreturn]] void fail_removed(VarId id) {
  fail_unexpected_error(Error(ErrorKind::VariableNotExisting, std::to_string(id)));
}

}  // namespace

std::vector<VarId> Expression::variable_ids_locked(const Environment& env) const {
  std::vector<VarId> out;
  auto take = [&](VarId id) {
    const VariableRecord* rec = env.find(id);
    if (rec == nullptr) fail_removed(id);
    if (rec->vtype != Vtype::InvertedBinary) out.push_back(id);
  };
  // Ids lie below the environment's next id, densely: a flag per id marks
  // those seen, unless the environment is so much larger than this
  // expression that clearing the flags would cost more than the walk. (An id
  // at or past the next one is not in the environment: the walk fails there.)
  const auto span = static_cast<std::size_t>(env.next_id());
  if (id_flags_pay(*this, span)) {
    std::vector<bool> seen(span, false);
    walk_term_ids(*this, [&](VarId id) {
      if (id < span) {
        if (seen[id]) return;
        seen[id] = true;
      }
      take(id);
    });
    return out;
  }
  OrderedMap<VarId, bool> seen;
  walk_term_ids(*this, [&](VarId id) {
    if (seen.contains(id)) return;
    seen.push_unchecked(id, true);
    take(id);
  });
  return out;
}

std::vector<VarId> Expression::variable_ids() const {
  auto guard = env_.read();
  return variable_ids_locked(*guard);
}

std::vector<VarId> Expression::stored_ids() const {
  std::vector<VarId> out;
  walk_term_ids(*this, [&](VarId id) { out.push_back(id); });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

Status Expression::check_variables_exist_in(const Environment& env) const {
  std::optional<VarId> missing;
  walk_term_ids(*this, [&](VarId id) {
    if (!missing && env.find(id) == nullptr) missing = id;
  });
  if (missing) return Error(ErrorKind::VariableNotExisting, std::to_string(*missing));
  return ok_status();
}

std::vector<Variable> Expression::variables() const {
  std::vector<VarId> ids = variable_ids();
  std::vector<Variable> out;
  out.reserve(ids.size());
  for (VarId id : ids) out.emplace_back(env_, id);
  return out;
}

std::size_t Expression::num_variables() const { return variable_ids().size(); }

bool Expression::contains_variable(const Variable& v) const {
  std::vector<VarId> ids = variable_ids();
  return std::find(ids.begin(), ids.end(), v.id()) != ids.end();
}

std::vector<Vtype> Expression::vtypes() const {
  auto guard = env_.read();
  std::vector<Vtype> out;
  for (VarId id : variable_ids_locked(*guard)) {
    Vtype t = guard->record(id).vtype;
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

std::vector<ExpressionItem> Expression::items() const {
  std::vector<ExpressionItem> out;
  for_each_item([&](std::span<const VarId> ids, double bias) {
    ExpressionItem item{{}, bias};
    item.variables.reserve(ids.size());
    for (VarId id : ids) item.variables.emplace_back(env_, id);
    out.push_back(std::move(item));
  });
  return out;
}

std::uint64_t Expression::degree() const {
  // A higher-order entry counts when its own bias is not 0.0, even if the
  // biases of several entries cancel in a sum.
  if (has_higher_order()) return higher_order_->max_degree();
  if (quadratic_ && quadratic_->has_terms()) return 2;
  if (!linear_.empty()) return 1;
  return 0;
}

}  // namespace ov
