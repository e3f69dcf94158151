// Texts of constraints and constraint collections: the right-hand side by
// mode, empty left sides, the three collection shapes, the structural repr,
// refused modes, and a removed variable.
#include "io/constr/constraint_text.h"
#include "io/constr_coll/collection_text.h"

#include <gtest/gtest.h>

#include "../core/model/model_fixture.h"

namespace ov {
namespace {

using testing_support::constraint;
using testing_support::linear;

class ConstraintText : public ::testing::Test {
 protected:
  ConstraintText() : env_(SharedEnvironment::new_empty()) {
    x_ = env_.add_variable("x", Vtype::Binary, std::nullopt).expect();
    y_ = env_.add_variable("y", Vtype::Binary, std::nullopt).expect();
  }

  // Each helper formats into a fresh string and unwraps the status with expect(), so a test sees
  // only the text; the tests that check failures call the formatters directly instead.
  static std::string str(const Constraint& c, FormatMode mode = FormatMode::plain()) {
    std::string out;
    constr::fmt_constraint_str(c, mode, out).expect();
    return out;
  }
  static std::string repr(const Constraint& c, FormatMode mode = FormatMode::plain()) {
    std::string out;
    constr::fmt_constraint_repr(c, mode, out).expect();
    return out;
  }
  static std::string coll(const ConstraintCollection& cc, FormatMode mode = FormatMode::plain()) {
    std::string out;
    constr_coll::fmt_constraint_collection(cc, mode, out).expect();
    return out;
  }

  // env_ is declared before x_ and y_ so it is built first; their default initializers only give
  // placeholder id 0, which the constructor body overwrites with the variables the environment
  // returns.
  SharedEnvironment env_;
  Variable x_{env_, 0};
  Variable y_{env_, 0};
};

TEST_F(ConstraintText, StrAndRepr) {
  // In plain mode str and repr agree for an ordinary constraint, and a coefficient of 1 is left
  // out while 2 is written before the name.
  Constraint c = constraint(linear(env_, {{x_, 1}, {y_, 2}}), Comparator::Le, 3);
  EXPECT_EQ(str(c), "x + 2 y <= 3");
  EXPECT_EQ(repr(c), "x + 2 y <= 3");
  // The constant moves to the right-hand side: x + 3 == 3 is x == 0.
  Constraint zero = constraint(linear(env_, {{x_, 1}}, 3.0), Comparator::Eq, 3);
  EXPECT_EQ(str(zero), "x == 0");
  // A right-hand side of -0.0 prints as 0 in plain str and repr, but reserved mode keeps the sign
  // and prints -0.
  Constraint neg_zero = constraint(linear(env_, {{x_, 1}}), Comparator::Eq, -0.0);
  EXPECT_EQ(str(neg_zero), "x == 0");
  EXPECT_EQ(repr(neg_zero), "x == 0");
  EXPECT_EQ(str(neg_zero, FormatMode::reserved()), "x == -0");
  // An empty left side prints as 0 rather than nothing.
  Constraint empty = constraint(Expression(env_), Comparator::Le, 5);
  EXPECT_EQ(str(empty), "0 <= 5");
  // The -1 on y folds into the joining minus, giving "x - y", and a negative right-hand side keeps
  // its own sign.
  Constraint ge = constraint(linear(env_, {{x_, 1}, {y_, -1}}), Comparator::Ge, -1.5);
  EXPECT_EQ(str(ge), "x - y >= -1.5");
}

// Reserved repr dumps the fields: rhs printed with ".0", the comparator by its enum name, the name
// quoted, and auto_name false because the name was given.
TEST_F(ConstraintText, ReservedReprIsStructural) {
  Constraint c = constraint(Expression(env_), Comparator::Ge, 2, "limit");
  std::string text = repr(c, FormatMode::reserved());
  // Only the opening and the tail are pinned, so the nested expression's own dump can change
  // without breaking this test.
  EXPECT_EQ(text.substr(0, 30), "Constraint { lhs: Expression {");
  EXPECT_NE(text.find("}, rhs: 2.0, comparator: Ge, name: \"limit\", auto_name: false }"), std::string::npos)
      << text;
}

// An empty collection is "{}", one entry stays inline, and two or more go one per line, indented
// two blanks, each ending in a comma.
TEST_F(ConstraintText, Collections) {
  ConstraintCollection cc;
  EXPECT_EQ(coll(cc), "{}");
  (void)cc.add_constraint(constraint(linear(env_, {{x_, 1}, {y_, 1}}), Comparator::Le, 1), "c1").expect();
  EXPECT_EQ(coll(cc), "{c1: x + y <= 1}");
  (void)cc.add_constraint(constraint(linear(env_, {{x_, 1}, {y_, -1}}), Comparator::Ge, 0), "c2").expect();
  EXPECT_EQ(coll(cc), "{\n  c1: x + y <= 1,\n  c2: x - y >= 0,\n}");
  EXPECT_EQ(coll(cc, FormatMode::reserved()), "todo");
  // entry_texts gives each entry as "name: text", with no braces or commas, here in the order c1,
  // c2.
  EXPECT_EQ(*constr_coll::entry_texts(cc), (std::vector<std::string>{"c1: x + y <= 1", "c2: x - y >= 0"}));
}

// Print mode is refused by all three formatters with InternalFailure, even for an empty collection
// with nothing to write.
TEST_F(ConstraintText, PrintModeIsRefused) {
  Constraint c = constraint(linear(env_, {{x_, 1}}), Comparator::Le, 1);
  FormatMode print = FormatMode::print(PrintOptions{});
  std::string out;
  EXPECT_THROW((void)constr::fmt_constraint_str(c, print, out), InternalFailure);
  EXPECT_THROW((void)constr::fmt_constraint_repr(c, print, out), InternalFailure);
  EXPECT_THROW((void)constr_coll::fmt_constraint_collection(ConstraintCollection(), print, out),
               InternalFailure);
}

TEST_F(ConstraintText, RemovedVariableIsAnError) {
  ConstraintCollection cc;
  (void)cc.add_constraint(constraint(linear(env_, {{x_, 1}}), Comparator::Le, 1), "a").expect();
  (void)cc.add_constraint(constraint(linear(env_, {{y_, 1}}), Comparator::Le, 1), "b").expect();
  // After y is removed, the collection fails with VariableNotExisting as a whole, though "a"
  // refers only to x, and out keeps its earlier text rather than a partial listing.
  env_.remove_variable(y_);
  std::string out = "kept";
  auto status = constr_coll::fmt_constraint_collection(cc, FormatMode::plain(), out);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), ErrorKind::VariableNotExisting);
  EXPECT_EQ(out, "kept");
  // The single-constraint form fails the same way on "b" and likewise leaves out untouched.
  EXPECT_FALSE(constr::fmt_constraint_str(*cc.find("b"), FormatMode::plain(), out).ok());
  EXPECT_EQ(out, "kept");
}

}  // namespace
}  // namespace ov
