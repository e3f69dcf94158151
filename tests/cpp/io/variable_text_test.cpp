// Texts of variables, bounds and environments: each mode of the variable
// texts, the bounds suffix by finite sides, the deleted forms, both bounds
// forms and the environment listing.
#include "io/env/environment_text.h"
#include "io/var/bounds_text.h"
#include "io/var/variable_text.h"

#include <gtest/gtest.h>

#include "core/environment/variable.h"
#include "error/internal_failure.h"

namespace ov {
namespace {

// Wraps the two optional sides in an engaged BoundsRequest so each case can write its bounds
// inline; a side given as std::nullopt stays std::nullopt inside the request.
std::optional<BoundsRequest> sides(std::optional<Bound> lower, std::optional<Bound> upper) {
  return BoundsRequest{lower, upper};
}

// Formats v into a fresh string through the str form, so each call returns only that variable's
// text; the mode defaults to plain.
std::string str_of(const Variable& v, FormatMode mode = FormatMode::plain()) {
  std::string out;
  var::fmt_variable_str(v, mode, out);
  return out;
}

// Same as str_of, but goes through the repr form.
std::string repr_of(const Variable& v, FormatMode mode = FormatMode::plain()) {
  std::string out;
  var::fmt_variable_repr(v, mode, out);
  return out;
}

TEST(VariableText, StrByTypeAndBounds) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  struct Case {
    const char* name;
    Vtype vtype;
    std::optional<BoundsRequest> bounds;
    const char* text;
  };
  // Unbounded sides are left out of the text: a Real with both sides unbounded prints bare "q:
  // Real", and a Real with one finite side prints only that side.
  const Bound U = Bound::unbounded();
  // Case m shows that a lower bound of -0.0 prints as 0 in the variable text; the lazy bounds
  // forms further down keep it as -0.
  const Case cases[] = {
      {"x", Vtype::Binary, std::nullopt, "x: Binary"},
      {"s", Vtype::Spin, std::nullopt, "s: Spin"},
      {"n", Vtype::Integer, sides(Bound::value(0), Bound::value(10)), "n: Integer(lower=0, upper=10)"},
      {"m", Vtype::Integer, sides(Bound::value(-0.0), Bound::value(3)), "m: Integer(lower=0, upper=3)"},
      {"r", Vtype::Real, sides(Bound::value(-1.5), U), "r: Real(lower=-1.5)"},
      {"q", Vtype::Real, sides(U, U), "q: Real"},
      {"p", Vtype::Real, sides(U, Bound::value(2)), "p: Real(upper=2)"},
      {"i", Vtype::InvertedBinary, std::nullopt, "i: InvertedBinary"},
  };
  // All cases share one environment, and each name in the table is distinct.
  for (const Case& c : cases) {
    Variable v = env.add_variable(c.name, c.vtype, c.bounds).expect();
    EXPECT_EQ(str_of(v), c.text);
  }
}

TEST(VariableText, ReprNamesTypeIdAndEnvironment) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = env.add_variable("x", Vtype::Binary, std::nullopt).expect();
  // The environment's id is only known at run time, so it is read here and spliced into the
  // expected text.
  const std::string env_id = std::to_string(env.id());
  // The first variable of an empty environment gets id 0.
  EXPECT_EQ(repr_of(x), "Variable(name=\"x\", vtype=Binary, id=0, env=" + env_id + ")");
  // Reserved mode changes both forms: repr drops the name and type and writes env_id, while str
  // wraps the name in Var(...).
  EXPECT_EQ(repr_of(x, FormatMode::reserved()), "Var(id=0, env_id=" + env_id + ")");
  EXPECT_EQ(str_of(x, FormatMode::reserved()), "Var(x)");
}

TEST(VariableText, RemovedVariableGivesTheDeletedForms) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  // These three take ids 0 to 2, so d gets id 3, which the deleted repr reports.
  for (const char* name : {"a", "b", "c"}) (void)env.add_variable(name, Vtype::Binary, std::nullopt).expect();
  Variable d = env.add_variable("d", Vtype::Integer, std::nullopt).expect();
  // d is still a handle after removal; formatting it does not fail but gives the deleted forms.
  env.remove_variable(d);
  EXPECT_EQ(str_of(d), "<deleted>");
  EXPECT_EQ(repr_of(d), "DeletedVariable(id=3, env=" + std::to_string(env.id()) + ")");
  // Reserved mode gives the same "<deleted>" str text as plain mode.
  EXPECT_EQ(str_of(d, FormatMode::reserved()), "<deleted>");
}

TEST(VariableText, PrintModeIsRefused) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = env.add_variable("x", Vtype::Binary, std::nullopt).expect();
  // PrintOptions{} builds a print mode with default options, and neither variable form accepts it.
  FormatMode print = FormatMode::print(PrintOptions{});
  EXPECT_THROW(str_of(x, print), InternalFailure);
  // try/catch is used instead of EXPECT_THROW so that the exact message can be checked; FAIL() is
  // reached only if repr_of returns normally.
  try {
    repr_of(x, print);
    FAIL();
  } catch (const InternalFailure& f) {
    EXPECT_STREQ(f.what(), "internal error: entered unreachable code: cannot format VarRef as Solution.");
  }
}

TEST(BoundsText, ConcreteAndLazyForms) {
  std::string out;
  bounds::fmt_bounds(Bounds{Bound::value(0), Bound::value(1)}, out);
  EXPECT_EQ(out, "Bounds(lower=0, upper=1)");
  // out is cleared before each further call so that every check sees only one result.
  out.clear();
  bounds::fmt_bounds(Bounds{Bound::value(-1), Bound::unbounded()}, out);
  EXPECT_EQ(out, "Bounds(lower=-1, upper=Unbounded)");
  out.clear();
  // The concrete form prints -0.0 as 0, while the lazy forms below keep -0.
  bounds::fmt_bounds(Bounds{Bound::value(-0.0), Bound::value(2.5)}, out);
  EXPECT_EQ(out, "Bounds(lower=0, upper=2.5)");

  struct Case {
    LazyBounds bounds;
    const char* repr;
    const char* str;
  };
  // Each lazy side has three states: std::nullopt prints None, Bound::unbounded() prints
  // Unbounded, and a value prints the number. The repr and str forms differ only in the leading
  // LazyBounds or Bounds.
  const Case cases[] = {
      {{Bound::value(2.5), std::nullopt}, "LazyBounds(lower=2.5, upper=None)", "Bounds(lower=2.5, upper=None)"},
      {{std::nullopt, std::nullopt}, "LazyBounds(lower=None, upper=None)", "Bounds(lower=None, upper=None)"},
      {{Bound::value(-0.0), Bound::unbounded()}, "LazyBounds(lower=-0, upper=Unbounded)",
       "Bounds(lower=-0, upper=Unbounded)"},
  };
  for (const Case& c : cases) {
    std::string repr, str;
    bounds::fmt_lazy_bounds_repr(c.bounds, repr);
    bounds::fmt_lazy_bounds_str(c.bounds, str);
    EXPECT_EQ(repr, c.repr);
    EXPECT_EQ(str, c.str);
  }
}

TEST(EnvironmentText, IdAndNamesInInsertionOrder) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  // The expected prefix is the header line followed by an indent; an empty environment prints just
  // this.
  const std::string head = "Environment " + std::to_string(env.id()) + "\n  ";
  std::string out;
  env::fmt_environment(*env.read(), FormatMode::plain(), out);
  EXPECT_EQ(out, head);
  // Names are listed in the order they were added, joined by ", ".
  for (const char* name : {"x", "y", "z"}) (void)env.add_variable(name, Vtype::Binary, std::nullopt).expect();
  out.clear();
  env::fmt_environment(*env.read(), FormatMode::plain(), out);
  EXPECT_EQ(out, head + "x, y, z");
  // variable_names returns the same order as a vector.
  EXPECT_EQ(env::variable_names(*env.read()), (std::vector<std::string>{"x", "y", "z"}));
  // The environment listing accepts plain mode only; reserved and print modes both throw
  // InternalFailure.
  EXPECT_THROW(env::fmt_environment(*env.read(), FormatMode::reserved(), out), InternalFailure);
  EXPECT_THROW(env::fmt_environment(*env.read(), FormatMode::print(PrintOptions{}), out),
               InternalFailure);
}

}  // namespace
}  // namespace ov
