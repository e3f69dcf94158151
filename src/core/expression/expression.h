// A polynomial over the variables of one environment: an offset plus linear,
// quadratic and higher-order terms. The expression owns its parts and shares
// only the environment handle; every id in its terms is a variable id of that
// environment (the storage never checks this). The quadratic and higher-order
// parts are absent until first used, and a present but empty part is a state
// of its own: nothing but an explicit assignment makes a present part absent.
// Both parts are held out of line: most expressions are linear, so an absent
// part costs one pointer.
//
// The members are defined by concern: storage and debug text here, queries
// and equality beside it, arithmetic, substitution and evaluation under
// core/ops.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/environment/shared_environment.h"
#include "core/environment/variable.h"
#include "core/expression/term/higher_order.h"
#include "core/expression/term/linear.h"
#include "core/expression/term/product_term.h"
#include "core/expression/term/quadratic.h"
#include "core/simd/isa.h"
#include "core/util/optional_box.h"
#include "error/result.h"

namespace ov {

class SampleSource;

// Asked between the steps of a long computation (a power with a large
// exponent); an error it returns ends the computation with that error.
class StepGate {
 public:
  virtual ~StepGate() = default;
  virtual Status pass() = 0;
};

// One non-zero term as callers see it: its variables and its bias. The
// constant term has no variables.
struct ExpressionItem {
  std::vector<Variable> variables;
  double bias;
};

class Expression {
 public:
  // The zero expression: no terms, both optional parts absent.
  explicit Expression(SharedEnvironment env, double offset = 0.0)
      : env_(std::move(env)), offset_(offset) {}

  // Copies share the environment; the higher-order part iterates like its source.
  Expression(const Expression&) = default;
  Expression& operator=(const Expression&) = default;
  Expression(Expression&&) noexcept = default;
  Expression& operator=(Expression&&) noexcept = default;
  Expression clone() const { return *this; }

  // ---- storage ----
  const SharedEnvironment& env() const { return env_; }
  // Rebinds the terms to another environment; the caller guarantees that it
  // holds every id the terms use (a deep copy of the current one).
  void replace_env(SharedEnvironment env) { env_ = std::move(env); }
  double offset() const { return offset_; }
  void set_offset(double offset) { offset_ = offset; }
  const Linear& linear() const { return linear_; }
  Linear& linear() { return linear_; }
  const OptionalBox<Quadratic>& quadratic() const { return quadratic_; }
  OptionalBox<Quadratic>& quadratic() { return quadratic_; }
  const OptionalBox<HigherOrder>& higher_order() const { return higher_order_; }
  OptionalBox<HigherOrder>& higher_order() { return higher_order_; }
  // The part, created empty when absent.
  Quadratic& quadratic_part() { return quadratic_ ? *quadratic_ : quadratic_.emplace(); }
  HigherOrder& higher_order_part() { return higher_order_ ? *higher_order_ : higher_order_.emplace(); }

  // ---- queries ----
  // Distinct variables in first-appearance order (linear, quadratic, then
  // higher-order terms, zero biases included), inverted binaries left out.
  // A removed variable is an internal failure.
  std::vector<Variable> variables() const;
  std::vector<VarId> variable_ids() const;
  // Every distinct id the stored terms name, zero biases included, in
  // ascending order; the environment is not consulted.
  std::vector<VarId> stored_ids() const;
  std::size_t num_variables() const;
  bool contains_variable(const Variable& v) const;
  std::vector<Vtype> vtypes() const;
  // `VariableNotExisting` for the first stored id (zero biases included) that
  // `env` no longer holds. The caller holds env's read lock.
  Status check_variables_exist_in(const Environment& env) const;
  // Non-zero terms in storage order, then the offset when it is not zero.
  std::vector<ExpressionItem> items() const;
  // The same walk on ids, without handles: f(span of ids, bias).
  template <class F>
  void for_each_item(F&& f) const;
  std::uint64_t degree() const;
  bool is_constant() const { return degree() == 0; }
  bool has_quadratic() const { return quadratic_ && quadratic_->has_terms(); }
  // A present higher-order part with some entry whose bias is not 0.0.
  bool has_higher_order() const { return higher_order_ && higher_order_->has_nonzero(); }
  double get_linear(VarId id) const { return linear_.get(id); }
  double get_quadratic(VarId u, VarId v) const { return quadratic_ ? quadratic_->get(u, v).bias : 0.0; }
  double get_higher_order(std::span<const VarId> ids) const {
    return higher_order_ ? higher_order_->get(ids) : 0.0;
  }

  // By variable names, one-sided from a's terms; biases compared exactly.
  static bool equal_contents(const Expression& a, const Expression& b);
  // The same once the two environments are known to have equal contents:
  // the terms alone, for callers that compare many expressions over one
  // pair of environments and compare the pair once.
  static bool equal_terms_by_name(const Expression& a, const Expression& b);
  // Structural on one environment; offsets are not compared.
  static bool is_equal(const Expression& a, const Expression& b);
  // Every field and part the same to the bit (NaN payloads included), and
  // the higher-order entries in the same order.
  static bool identical(const Expression& a, const Expression& b);

  void fmt_debug(std::string& out) const;
  std::string debug() const;

  // Copies onto one new copy of the first expression's environment;
  // `DifferentEnvironments` when another expression's environment differs.
  static Result<std::vector<Expression>> deep_clone_many(std::span<const Expression> expressions);
  // Row-major n x n values; ids 0 .. n-1 must be the environment's variables.
  // The pair sums are written by the form of `isa` (term/pair_sums.h), one
  // the processor runs; every form gives the same expression.
  static Expression from_qubo_matrix(std::span<const double> values, std::size_t n,
                                     std::optional<double> offset, SharedEnvironment env,
                                     simd::Isa isa = simd::active());

  // ---- arithmetic with numbers (never fails) ----
  void add_assign_scalar(double c) { offset_ += c; }
  Expression add_scalar_owned(double c) && { add_assign_scalar(c); return std::move(*this); }
  Expression add_scalar(double c) const { return clone().add_scalar_owned(c); }
  void sub_assign_scalar(double c) { offset_ -= c; }
  Expression sub_scalar(double c) const { Expression e = clone(); e.sub_assign_scalar(c); return e; }
  void mul_assign_scalar(double c);
  Expression scaled(double c) && { mul_assign_scalar(c); return std::move(*this); }
  Expression mul_scalar(double c) const { return clone().scaled(c); }
  // Flips the sign bit of the offset and of every bias; no entry is removed.
  void negate();
  Expression neg_owned() && { negate(); return std::move(*this); }
  Expression neg() const { return clone().neg_owned(); }

  // ---- arithmetic with variables ----
  Status add_assign_var(const Variable& x);
  Result<Expression> add_var_owned(const Variable& x) &&;
  Result<Expression> add_var(const Variable& x) const { return clone().add_var_owned(x); }
  Status sub_assign_var(const Variable& x);
  Result<Expression> sub_var_owned(const Variable& x) &&;
  Result<Expression> sub_var(const Variable& x) const { return clone().sub_var_owned(x); }
  Status mul_assign_var(const Variable& x);
  Status mul_assign_var_owned(Variable x) { return mul_assign_var(x); }
  Result<Expression> mul_var(const Variable& x) const;

  // ---- arithmetic with expressions ----
  Status add_assign(const Expression& f);
  Status add_assign_owned(Expression f);
  Result<Expression> add(const Expression& f) const;
  Status sub_assign(const Expression& f);
  Result<Expression> sub_owned(Expression f) &&;
  Result<Expression> sub(const Expression& f) const;
  Status mul_assign(const Expression& f);
  Status mul_assign_owned(Expression f) { return mul_assign(f); }
  Result<Expression> mul(const Expression& f) const;
  // e ** n as repeated products with a copy of e: (e * e) * e, not squarings.
  // `gate` is asked before every product; when it refuses, e is unchanged.
  Status pow_assign(std::uint64_t n, StepGate* gate = nullptr);
  Result<Expression> pow(std::uint64_t n, StepGate* gate = nullptr) const;

  // Adds product terms in order (see the product rules for zero biases).
  void add_product_terms(std::vector<ProductTerm> terms);
  void add_product_term(const ProductTerm& term);

  // ---- substitution, separation, evaluation ----
  // Every occurrence of `target` replaced by `replacement`; a new expression.
  Result<Expression> substitute(const Variable& target, const Expression& replacement) const;
  // Whether `substitute` of the variable `target` would return this
  // expression as it stands, once its checks pass: no term names it, no
  // stored bias is zero (the rebuild drops those), no part is present but
  // empty, and the offset is not -0.0 (the rebuild starts from 0.0). A
  // higher-order part is not looked into: it answers false. Reads only the
  // terms, in one pass without allocating.
  bool substitute_keeps(VarId target) const;
  // (terms involving a listed variable, the rest with the offset).
  Result<std::pair<Expression, Expression>> separate(std::span<const Variable> variables) const;
  // The value on a dense vector indexed by id; an id beyond it is an internal
  // failure. The environment is not consulted.
  Result<double> evaluate_values(std::span<const double> values) const;
  // The value on one sample, read by variable name.
  Result<double> evaluate_sample(const SampleSource& sample) const;

 private:
  // The queries' walk over the ids, under a read lock the caller holds.
  std::vector<VarId> variable_ids_locked(const Environment& env) const;
  // The product with `f`, given the environment's records.
  Expression product_locked(const Expression& f, const Environment& env) const;

  SharedEnvironment env_;
  double offset_;
  Linear linear_;
  OptionalBox<Quadratic> quadratic_;
  OptionalBox<HigherOrder> higher_order_;
};

namespace expression {
inline Expression clone_expression(const Expression& e) { return e.clone(); }
// Releases the environment handle, then frees the parts.
inline void drop_expression(Expression&& e) { Expression gone = std::move(e); }
}  // namespace expression

template <class F>
void Expression::for_each_item(F&& f) const {
  for (const auto& t : linear_.biases()) {
    if (!is_zero(t.bias)) f(std::span<const VarId>(&t.idx, 1), t.bias);
  }
  if (quadratic_) {
    for (const auto& row : quadratic_->adj()) {
      for (const auto& col : row.neighborhood.terms) {
        if (is_zero(col.bias)) continue;
        const VarId pair[2] = {row.idx, col.idx};
        f(std::span<const VarId>(pair, 2), col.bias);
      }
    }
  }
  if (higher_order_) {
    std::vector<VarId> ids;
    for (const auto& e : *higher_order_) {
      if (is_zero(e.value)) continue;
      higher_order::key_to_indices_into(e.key, ids);
      f(std::span<const VarId>(ids), e.value);
    }
  }
  if (!is_zero(offset_)) f(std::span<const VarId>(), offset_);
}

}  // namespace ov
