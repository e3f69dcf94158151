#include "transform/passes/rewrite/substitution.h"

namespace ov::transform {

void Substitution::add(VarId target, Expression replacement) {
  if (target >= slot_.size()) slot_.resize(static_cast<std::size_t>(target) + 1, 0);
  if (slot_[target] != 0) fail("a variable is substituted twice");
  targets_.push_back(target);
  replacements_.push_back(std::move(replacement));
  slot_[target] = static_cast<std::uint32_t>(replacements_.size());
}

namespace {

// What the square of a replacement variable comes to.
enum class Square : std::uint8_t { Unknown, Itself, One, Stays };

// The factors of an affine replacement, or one variable: (id, coefficient),
// the constant as `kConstant`.
constexpr VarId kConstant = ~VarId{0};
using Factors = std::vector<OneVarTerm>;

void factors_of(const Expression& r, Factors& out) {
  out.clear();
  if (!is_zero(r.offset())) out.push_back({kConstant, r.offset()});
  for (const auto& t : r.linear().biases()) {
    if (!is_zero(t.bias)) out.push_back(t);
  }
}

bool is_affine(const Expression& r) {
  return !(r.quadratic() && r.quadratic()->has_terms()) && !(r.higher_order() && !r.higher_order()->empty());
}

}  // namespace

Result<Expression> Substitution::rewrite(const Expression& e, TermBuffer& buffer,
                                         std::span<const std::uint8_t> squares) const {
  Status status = ok_status();
  Factors left;
  Factors right;
  auto factor = [&](VarId id, Factors& out) {
    const Expression* r = replacement_of(id);
    if (r == nullptr) {
      out.assign(1, {id, 1.0});
    } else {
      factors_of(*r, out);
    }
  };
  // bias times the product of two affine factors, with the square rules of
  // the replacement variables (a variable times itself occurs only when a
  // target meets itself).
  auto pair_product = [&](VarId u, VarId v, double bias) {
    factor(u, left);
    factor(v, right);
    for (const OneVarTerm& p : left) {
      for (const OneVarTerm& q : right) {
        const double c = bias * p.bias * q.bias;
        if (p.idx == kConstant || q.idx == kConstant) {
          const VarId id = p.idx == kConstant ? q.idx : p.idx;
          if (id == kConstant) {
            buffer.add({}, c);
          } else {
            buffer.add({&id, 1}, c);
          }
          continue;
        }
        const VarId ids[2] = {p.idx, q.idx};
        if (p.idx != q.idx) {
          buffer.add(ids, c);
          continue;
        }
        switch (static_cast<Square>(p.idx < squares.size() ? squares[p.idx] : 0)) {
          case Square::Itself: buffer.add({ids, 1}, c); break;
          case Square::One: buffer.add({}, c); break;
          case Square::Stays: buffer.add(ids, c); break;
          case Square::Unknown: fail("a replacement variable without its square rule");
        }
      }
    }
  };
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
    if (ids.size() == 2) {
      const Expression* ru = replacement_of(ids[0]);
      const Expression* rv = replacement_of(ids[1]);
      if ((ru == nullptr || is_affine(*ru)) && (rv == nullptr || is_affine(*rv))) {
        pair_product(ids[0], ids[1], bias);
        return;
      }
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
  if (!status.ok()) {
    buffer.clear();
    return std::move(status).error();
  }
  Expression out(e.env());
  buffer.add_into(out);
  return out;
}

Status Substitution::apply(Model& model) const {
  if (targets_.empty()) return ok_status();
  // The square rule of every variable of an affine replacement, read once.
  std::vector<std::uint8_t> squares;
  {
    auto env = env_.read();
    for (const Expression& r : replacements_) {
      if (!is_affine(r)) continue;
      for (const auto& t : r.linear().biases()) {
        if (t.idx >= squares.size()) squares.resize(static_cast<std::size_t>(t.idx) + 1, 0);
        const VariableRecord* rec = env->find(t.idx);
        if (rec == nullptr) return Error(ErrorKind::VariableNotExisting, std::to_string(t.idx));
        const Square sq = rec->vtype == Vtype::Binary || rec->vtype == Vtype::InvertedBinary ? Square::Itself
                          : rec->vtype == Vtype::Spin                                       ? Square::One
                                                                                            : Square::Stays;
        squares[t.idx] = static_cast<std::uint8_t>(sq);
      }
    }
  }
  TermBuffer buffer;
  OV_TRY(Expression objective, rewrite(model.objective(), buffer, squares));
  model.objective() = std::move(objective);
  ConstraintCollection& constraints = model.constraints();
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    Constraint& c = constraints.constraint_at_index(i);
    OV_TRY(Expression lhs, rewrite(c.lhs(), buffer, squares));
    c.lhs() = std::move(lhs);
  }
  env_.remove_variables(targets_);
  return ok_status();
}

}  // namespace ov::transform
