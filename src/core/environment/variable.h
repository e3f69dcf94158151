// A variable as the rest of the system names it: a handle to its environment
// and its id, nothing else. Name, type and bounds are read from the
// environment at each access, so a removed variable fails every read with
// `VariableNotExisting` while the handle itself stays valid.
#pragma once

#include <cstdint>
#include <string>

#include "core/environment/shared_environment.h"

namespace ov {

class Expression;
class StepGate;

class Variable {
 public:
  Variable(SharedEnvironment env, VarId id) : env_(std::move(env)), id_(id) {}

  const SharedEnvironment& env() const { return env_; }
  VarId id() const { return id_; }

  Status ensure_exists() const;
  Result<std::string> name() const;
  Result<Vtype> vtype() const;
  Result<Bounds> bounds() const;
  Result<VariableRecord> record() const;
  // SipHash-1-3 (zero key) of the name's bytes and one 0xFF byte: the same
  // for equal names in every environment and every run.
  Result<std::uint64_t> hash() const;

  // "Var(id=…, env_id=…)"; never looks the variable up.
  void write_debug(std::string& out) const;
  std::string debug() const;
  // "Var(name)", or "<deleted>" when the name cannot be read.
  void write_display(std::string& out) const;
  std::string display() const;

  // Arithmetic into a new expression on this variable's environment (defined
  // with the expression arithmetic). Checks run in the order: environments,
  // this variable, the other variable.
  Result<Expression> add_scalar(double c) const;
  Result<Expression> sub_scalar(double c) const;
  Result<Expression> mul_scalar(double c) const;
  Result<Expression> mul_unsigned(std::uint64_t n) const;
  Result<Expression> neg() const;
  Result<Expression> add_var(const Variable& y) const;
  Result<Expression> sub_var(const Variable& y) const;
  Result<Expression> mul_var(const Variable& y) const;
  // `gate`, when given, is asked before every product (see `Expression::pow_assign`).
  Result<Expression> pow(std::uint64_t n, StepGate* gate = nullptr) const;
  // x - e.
  Result<Expression> sub_expr_owned(Expression e) const;
  Result<Expression> sub_expr(const Expression& e) const;
  // The inverse partner of a binary variable, created on first use; the
  // partner of an inverted binary. Other types: `UnsupportedOperation`.
  Result<Variable> invert() const;

  // Same id, and the left environment's contents found in the right one.
  // Handles to one environment are equal without comparing contents.
  static bool is_equal(const Variable& x, const Variable& y);

 private:
  SharedEnvironment env_;
  VarId id_;
};

std::uint64_t hash_variable_name(std::string_view name);

}  // namespace ov
