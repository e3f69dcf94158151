/*
 * Replaces many variables of a model in a single walk over the objective and each constraint's
 * lhs. `add` records each target with its replacement. `apply` reads the square rule of every
 * variable of an affine replacement, then `rewrite` sends each term through `add_without_product`
 * and what that leaves through `add_product`, all into one TermBuffer that builds the new
 * expression. Targets leave the environment only after every expression is rewritten.
 */
#include "transform/passes/rewrite/substitution.h"

namespace ov::transform {

void Substitution::add(VarId target, Expression replacement) {
  if (target >= slot_.size()) slot_.resize(static_cast<std::size_t>(target) + 1, 0);
  if (slot_[target] != 0) fail("a variable is substituted twice");
  targets_.push_back(target);
  replacements_.push_back(std::move(replacement));
  // Stored as position + 1 so that 0 keeps meaning not a target; e.g. the first replacement gets
  // slot 1 and sits at index 0.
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

// The term c * p * q of two factors, a variable times itself by its square
// rule (which only a target meeting itself brings about).
[[gnu::always_inline]] inline void add_factor_product(TermBuffer& buffer, std::span<const std::uint8_t> squares,
                                                     const OneVarTerm& p, const OneVarTerm& q, double c) {
  // A constant factor makes the product linear, or a constant when both factors are constant.
  if (p.idx == kConstant || q.idx == kConstant) {
    const VarId id = p.idx == kConstant ? q.idx : p.idx;
    if (id == kConstant) {
      buffer.add({}, c);
    } else {
      buffer.add({&id, 1}, c);
    }
    return;
  }
  const VarId ids[2] = {p.idx, q.idx};
  if (p.idx != q.idx) {
    buffer.add(ids, c);
    return;
  }
  // Only a variable multiplied by itself reaches here; an id past the square table counts as
  // Unknown and fails.
  switch (static_cast<Square>(p.idx < squares.size() ? squares[p.idx] : 0)) {
    // x*x is x for binary and inverted binary, 1 for spin, and stays x*x otherwise; e.g. a spin s
    // with coefficient 2 in both factors and bias 3 adds the constant 12.
    case Square::Itself: buffer.add({ids, 1}, c); break;
    case Square::One: buffer.add({}, c); break;
    case Square::Stays: buffer.add(ids, c); break;
    case Square::Unknown: fail("a replacement variable without its square rule");
  }
}

}  // namespace

// What one rewrite works with: the buffer the terms go to, the square rules
// and the factor lists of the two sides of a pair, reused term after term.
struct Substitution::Walk {
  TermBuffer& buffer;
  std::span<const std::uint8_t> squares;
  Factors left;
  Factors right;
};

Result<Expression> Substitution::rewrite(const Expression& e, TermBuffer& buffer,
                                         std::span<const std::uint8_t> squares) const {
  Walk walk{buffer, squares, {}, {}};
  Status status = ok_status();
  e.for_each_item([&](std::span<const VarId> ids, double bias) {
    // Once a term has failed, later terms are skipped; a term that add_without_product leaves goes
    // to the general product.
    if (status.ok() && !add_without_product(walk, ids, bias)) status = add_product(e.env(), ids, bias, buffer);
  });
  if (!status.ok()) {
    // The buffer is emptied so that the terms of a failed rewrite do not reach the next one.
    buffer.clear();
    return std::move(status).error();
  }
  Expression out(e.env());
  buffer.add_into(out);
  return out;
}

bool Substitution::add_without_product(Walk& walk, std::span<const VarId> ids, double bias) const {
  bool holds_target = false;
  for (VarId id : ids) holds_target |= replacement_of(id) != nullptr;
  if (!holds_target) {
    walk.buffer.add(ids, bias);
    return true;
  }
  if (ids.size() == 1) {
    walk.buffer.add_expression(*replacement_of(ids[0]), bias);
    return true;
  }
  if (ids.size() == 2) {
    const Expression* ru = replacement_of(ids[0]);
    const Expression* rv = replacement_of(ids[1]);
    // Both factors must be affine, without quadratic or higher-order terms, for their factor lists
    // to cover them; a variable that is no target counts as its own single factor.
    if ((ru == nullptr || is_affine(*ru)) && (rv == nullptr || is_affine(*rv))) {
      add_pair_product(walk, ids[0], ids[1], bias);
      return true;
    }
  }
  return false;
}

void Substitution::add_pair_product(Walk& walk, VarId u, VarId v, double bias) const {
  factors_into(u, walk.left);
  factors_into(v, walk.right);
  for (const OneVarTerm& p : walk.left) {
    for (const OneVarTerm& q : walk.right) {
      // Each pair of factors adds bias times both coefficients; e.g. (1 + 2a) times b with bias 3
      // adds 3 on b and 6 on a*b.
      add_factor_product(walk.buffer, walk.squares, p, q, bias * p.bias * q.bias);
    }
  }
}

void Substitution::factors_into(VarId id, std::vector<OneVarTerm>& out) const {
  const Expression* r = replacement_of(id);
  if (r == nullptr) {
    out.assign(1, {id, 1.0});
  } else {
    factors_of(*r, out);
  }
}

Status Substitution::add_product(const SharedEnvironment& env, std::span<const VarId> ids, double bias,
                                 TermBuffer& buffer) const {
  // The product starts as the bias and is multiplied in turn by each replacement, or by the
  // variable itself when it is no target.
  Expression q(env, bias);
  for (VarId id : ids) {
    const Expression* r = replacement_of(id);
    OV_CHECK(r != nullptr ? q.mul_assign(*r) : q.mul_assign_var(Variable(env, id)));
  }
  buffer.add_expression(q);
  return ok_status();
}

Status Substitution::apply(Model& model) const {
  if (targets_.empty()) return ok_status();
  // The square rule of every variable of an affine replacement, read once.
  std::vector<std::uint8_t> squares;
  {
    auto env = env_.read();
    for (const Expression& r : replacements_) {
      // Only variables of affine replacements get a rule; add_factor_product fails on the square
      // of any other.
      if (!is_affine(r)) continue;
      for (const auto& t : r.linear().biases()) {
        if (t.idx >= squares.size()) squares.resize(static_cast<std::size_t>(t.idx) + 1, 0);
        const VariableRecord* rec = env->find(t.idx);
        // A replacement variable missing from the environment stops apply before anything is
        // rewritten.
        if (rec == nullptr) return Error(ErrorKind::VariableNotExisting, std::to_string(t.idx));
        const Square sq = rec->vtype == Vtype::Binary || rec->vtype == Vtype::InvertedBinary ? Square::Itself
                          : rec->vtype == Vtype::Spin                                       ? Square::One
                                                                                            : Square::Stays;
        squares[t.idx] = static_cast<std::uint8_t>(sq);
      }
    }
  }
  TermBuffer buffer;
  // One buffer serves the objective and every lhs; add_into clears it after each.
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
