#include "transform/passes/rewrite/substitution.h"

#include "transform/passes/rewrite/term_buffer.h"

namespace ov::transform {

void Substitution::add(VarId target, Expression replacement) {
  if (target >= slot_.size()) slot_.resize(static_cast<std::size_t>(target) + 1, 0);
  if (slot_[target] != 0) fail("a variable is substituted twice");
  targets_.push_back(target);
  replacements_.push_back(std::move(replacement));
  slot_[target] = static_cast<std::uint32_t>(replacements_.size());
}

Result<Expression> Substitution::rewrite(const Expression& e) const {
  TermBuffer buffer;
  Status status = ok_status();
  e.for_each_item([&](std::span<const VarId> ids, double bias) {
    if (!status.ok()) return;
    bool holds_target = false;
    for (VarId id : ids) holds_target |= replacement_of(id) != nullptr;
    if (!holds_target) {
      buffer.add(ids, bias);
      return;
    }
    if (ids.size() == 1) {
      buffer.add_expression(*replacement_of(ids[0]), bias);
      return;
    }
    // A product: multiply the factors out with the vtype-aware rules.
    Expression q(e.env(), bias);
    for (VarId id : ids) {
      const Expression* r = replacement_of(id);
      status = r != nullptr ? q.mul_assign(*r) : q.mul_assign_var(Variable(e.env(), id));
      if (!status.ok()) return;
    }
    buffer.add_expression(q);
  });
  if (!status.ok()) return std::move(status).error();
  Expression out(e.env());
  buffer.add_into(out);
  return out;
}

Status Substitution::apply(Model& model) const {
  if (targets_.empty()) return ok_status();
  OV_TRY(Expression objective, rewrite(model.objective()));
  model.objective() = std::move(objective);
  ConstraintCollection& constraints = model.constraints();
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    Constraint& c = constraints.constraint_at_index(i);
    OV_TRY(Expression lhs, rewrite(c.lhs()));
    c.lhs() = std::move(lhs);
  }
  env_.remove_variables(targets_);
  return ok_status();
}

}  // namespace ov::transform
