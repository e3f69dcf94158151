// A constraint: a left-hand expression related to a number by a comparator,
// under a name. Construction moves the expression's constant to the
// right-hand side, so a fresh constraint's `lhs` has constant 0.0; later
// rewrites of `lhs` (substitution) may leave a constant there, and every
// reader evaluates the whole `lhs`, constant included, against `rhs`. A
// constraint owns its fields and shares only the environment handle inside
// `lhs`; it has no lock of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/expression/expression.h"
#include "core/types.h"
#include "error/result.h"

namespace ov {

// Whether `value` stands in the relation `comparator` to `rhs`; exact
// comparisons, so a NaN on either side never does.
inline bool holds(Comparator comparator, double rhs, double value) {
  switch (comparator) {
    case Comparator::Eq: return value == rhs;
    case Comparator::Le: return value <= rhs;
    case Comparator::Ge: return value >= rhs;
  }
  return false;
}

class Constraint {
 public:
  // Checks the name, moves the constant of `lhs` to the right-hand side
  // (rhs - constant; the stored constant becomes 0.0 even when it was
  // infinite or NaN), and without a name draws "c<n>" from the process-wide
  // counter. A failure consumes no counter value.
  static Result<Constraint> make(Expression lhs, Comparator comparator, std::optional<std::string> name,
                                 double rhs);

  // The name rule: not empty, an alphabetic first character (Unicode
  // Alphabetic property), and a full lower-case form that starts with
  // neither "inf" nor "nan". An absent name passes.
  static Status check_name(std::optional<std::string_view> name);

  const Expression& lhs() const { return lhs_; }
  Expression& lhs() { return lhs_; }
  double rhs() const { return rhs_; }
  Comparator comparator() const { return comparator_; }
  const std::string& name() const { return name_; }
  // True only for a name drawn from the counter, until any renaming.
  bool auto_name() const { return auto_name_; }

  // Renames after the name rule; on failure nothing changes.
  Status set_name(std::string name);
  // Renames to a key the caller has already checked against the name rule.
  void set_name_unchecked(std::string name) {
    name_ = std::move(name);
    auto_name_ = false;
  }

  // Rewrites of the relation in place (passes that normalise constraints);
  // the name and its generated-name mark stay.
  void set_rhs(double rhs) { rhs_ = rhs; }
  void set_comparator(Comparator comparator) { comparator_ = comparator; }

  // Whether `value` (the full value of lhs) satisfies the relation.
  bool holds(double value) const { return ov::holds(comparator_, rhs_, value); }

  // lhs by variable names (one-sided, as for expressions), rhs, comparator;
  // names are not compared.
  static bool equal_contents(const Constraint& a, const Constraint& b);
  // The same once the two environments are known to have equal contents.
  static bool equal_terms_by_name(const Constraint& a, const Constraint& b);
  // lhs structurally on one environment (constants not compared), rhs,
  // comparator, then the name byte for byte; `auto_name` is not compared.
  static bool eq(const Constraint& a, const Constraint& b);
  friend bool operator==(const Constraint& a, const Constraint& b) { return eq(a, b); }

  Constraint clone() const { return *this; }

  // A key only the collection can make, for building a constraint in the
  // collection's own list after the checks of `make`.
  class InPlace {
    friend class ConstraintCollection;
    InPlace() = default;
  };
  Constraint(InPlace, Expression&& lhs, double rhs, Comparator comparator, std::string&& name)
      : Constraint(std::move(lhs), rhs, comparator, std::move(name), false) {}
  // The same terms bound to `env`, which must hold every id they use (a deep
  // copy of this constraint's environment).
  Constraint clone_with_environment(SharedEnvironment env) const;

 private:
  friend class ConstraintCollection;
  // Moves the constant of `lhs` to the right-hand side `rhs`: the new right-hand side.
  static double move_constant(Expression& lhs, double rhs);

  Constraint(Expression&& lhs, double rhs, Comparator comparator, std::string&& name, bool auto_name)
      : lhs_(std::move(lhs)), rhs_(rhs), name_(std::move(name)), comparator_(comparator), auto_name_(auto_name) {}

  // The two one-byte fields sit together after the name: one padding slot
  // per constraint instead of two.
  Expression lhs_;
  double rhs_;
  std::string name_;
  Comparator comparator_;
  bool auto_name_;
};

}  // namespace ov
