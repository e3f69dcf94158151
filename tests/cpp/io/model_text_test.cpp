// Model texts: the worked listing and summary, the coefficient table, empty
// models and sections, wrapping at column 80 with its indentation, long
// tokens and headers, and the errors of refused modes and removed variables.
#include "io/model/model_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "../core/model/model_fixture.h"

namespace ov {
namespace {

using testing_support::constraint;
using testing_support::linear;
using model::LineWriter;

std::string listing(const Model& m) {
  std::string out;
  model::fmt_model_str(m, FormatMode::plain(), out).expect();
  return out;
}

std::string summary(const Model& m) {
  std::string out;
  model::fmt_model_repr(m, FormatMode::plain(), out).expect();
  return out;
}

// Adds a variable and unwraps the result; bounds default to none given.
Variable add(const SharedEnvironment& env, const char* name, Vtype vtype,
             std::optional<BoundsRequest> bounds = std::nullopt) {
  return env.add_variable(name, vtype, bounds).expect();
}

TEST(ModelText, WorkedExample) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add(env, "x", Vtype::Binary);
  Variable y = add(env, "y", Vtype::Binary);
  Variable n = add(env, "n", Vtype::Integer, BoundsRequest{Bound::value(0), Bound::value(10)});
  (void)add(env, "r", Vtype::Real, BoundsRequest{Bound::unbounded(), Bound::unbounded()});
  Model m = Model::with_environment("knap", Sense::Max, env);
  m.set_objective(linear(env, {{x, 3}, {y, 2}, {n, -1}}));
  (void)m.constraints().add_constraint(constraint(linear(env, {{x, 2}, {y, 3}, {n, 1}}), Comparator::Le, 4), "cap")
      .expect();
  // The listing puts " * " between coefficient and name, drops 1, turns -1 into a bare minus,
  // lists bounded or unbounded variables under Bounds, and names each type's variables on one
  // line.
  EXPECT_EQ(listing(m),
            "Model: knap\n"
            "Maximize\n"
            "  3 * x + 2 * y - n\n"
            "Subject To\n"
            "  cap: 2 * x + 3 * y + n <= 4\n"
            "Bounds\n"
            "  0 <= n <= 10\n"
            "  r unbounded\n"
            "Binary\n"
            "  x y\n"
            "Integer\n"
            "  n\n"
            "Real\n"
            "  r");
  // The summary uses expression text, with no " * ", and the collection text for the constraints.
  EXPECT_EQ(summary(m),
            "Model(name=knap, sense=Maximize, objective=3 x + 2 y - n, constraints={cap: 2 x + 3 y + n <= 4})");
}

TEST(ModelText, CoefficientTable) {
  struct Case {
    double bias;
    const char* first;
    const char* later;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{1, "", "+ "}, Case{-1, "-", "- "}, Case{-2.5, "-2.5 * ", "- 2.5 * "},
                        Case{2, "2 * ", "+ 2 * "}, Case{nan, "NaN * ", "+ NaN * "}}) {
    // The first term's sign sticks to the number and a 1 prints as nothing; later terms lead with
    // a sign and a blank. NaN counts as positive here.
    EXPECT_EQ(model::coefficient_text(true, c.bias), c.first);
    EXPECT_EQ(model::coefficient_text(false, c.bias), c.later);
  }
}

TEST(ModelText, EmptyModelAndSections) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Model m = Model::with_environment("m", Sense::Min, env);
  // An empty model ends after the objective's two-blank indent; sections with nothing in them are
  // left out.
  EXPECT_EQ(listing(m), "Model: m\nMinimize\n  ");
  EXPECT_EQ(summary(m), "Model(name=m, sense=Minimize, objective=0, constraints={})");

  Variable x = add(env, "x", Vtype::Binary);
  (void)x.invert().expect();
  (void)add(env, "k", Vtype::Integer, BoundsRequest{std::nullopt, std::nullopt});
  (void)add(env, "u", Vtype::Integer, BoundsRequest{Bound::unbounded(), Bound::value(7)});
  (void)add(env, "s", Vtype::Spin);
  m.set_objective(linear(env, {{x, 1}}, -3.0));
  (void)m.constraints().add_constraint(constraint(Expression(env), Comparator::Le, 5), "e").expect();
  // The inverted x appears under both Binary and InvertedBinary as "~x". k, given no bounds,
  // prints "0 <= k"; u prints only its upper bound; the empty left side leaves two blanks before
  // "<=".
  EXPECT_EQ(listing(m),
            "Model: m\n"
            "Minimize\n"
            "  x - 3\n"
            "Subject To\n"
            "  e:  <= 5\n"
            "Bounds\n"
            "  0 <= k\n"
            "  u <= 7\n"
            "Binary\n"
            "  x\n"
            "InvertedBinary\n"
            "  ~x\n"
            "Spin\n"
            "  s\n"
            "Integer\n"
            "  k u");
}

TEST(ModelText, TermShapes) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  for (const char* name : {"a", "b", "n", "m"}) (void)add(env, name, Vtype::Binary);
  Model m = Model::with_environment("t", Sense::Min, env);
  Expression e(env, -3.0);
  e.quadratic_part().add_term(0, 0, 1);
  const VarId nnm[] = {3, 2, 2};
  e.higher_order_part().add_term(nnm, -2);
  e.linear().add_term(1, 0.5);
  m.set_objective(e);
  Model lone = Model::with_environment("l", Sense::Min, env);
  lone.set_objective(Expression(env, -3.0));
  // Unlike expression text, repeated variables are spelled out with " * " and no powers, and ids
  // given as {3, 2, 2} print as n * n * m. The substrings split the listing at character 48.
  EXPECT_EQ(listing(m).substr(0, 48), "Model: t\nMinimize\n  -2 * n * n * m + a * a + 0.5");
  EXPECT_EQ(listing(m).substr(48, 10), " * b - 3\nB");
  // An objective that is only an offset prints that offset alone.
  EXPECT_EQ(listing(lone).substr(0, 23), "Model: l\nMinimize\n  -3\n");
}

TEST(ModelText, WrapsAtColumnEighty) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  std::vector<Variable> vars;
  for (int i = 0; i < 30; ++i) vars.push_back(add(env, ("var" + std::to_string(i)).c_str(), Vtype::Binary));
  Model m = Model::with_environment("w", Sense::Min, env);
  Expression obj(env);
  for (const Variable& v : vars) obj.linear().add_term(v.id(), 2);
  m.set_objective(obj);
  Expression lhs(env);
  for (const Variable& v : vars) lhs.linear().add_term(v.id(), -1);
  (void)m.constraints().add_constraint(constraint(lhs, Comparator::Ge, -30), "all").expect();
  std::string text = listing(m);
  std::vector<std::string> lines;
  // substr with npos takes the rest, so the last line is pushed before the loop breaks.
  for (std::size_t at = 0;;) {
    std::size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  // The first objective line is index 2, after "Model: w" and "Minimize"; adding " + 2 * var7"
  // would pass column 80.
  EXPECT_EQ(lines[2],
            "  2 * var0 + 2 * var1 + 2 * var2 + 2 * var3 + 2 * var4 + 2 * var5 + 2 * var6");
  // A term moves whole, its sign included; the ended line loses its blank.
  EXPECT_EQ(lines[3],
            "  + 2 * var7 + 2 * var8 + 2 * var9 + 2 * var10 + 2 * var11 + 2 * var12");
  std::size_t subject = 0;
  while (lines[subject] != "Subject To") ++subject;
  EXPECT_EQ(lines[subject + 1],
            "  all: -var0 - var1 - var2 - var3 - var4 - var5 - var6 - var7 - var8 - var9");
  // A continuation inside a constraint is indented four blanks, against two in the objective.
  EXPECT_EQ(lines[subject + 2].substr(0, 12), "    - var10 ");  // four blanks inside a constraint
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 80u) << line;
    // No line may end in a blank, except a bare two-blank indent.
    EXPECT_TRUE(line.empty() || line.back() != ' ' || line == "  ") << "[" << line << "]";
  }
}

TEST(ModelText, LongTokensAndHeaders) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  std::string long_name(90, 'v');
  Variable v = add(env, long_name.c_str(), Vtype::Binary);
  Model m = Model::with_environment(std::string(80, 'h'), Sense::Min, env);
  m.set_objective(linear(env, {{v, 1}}));
  // The header does not fit, so the listing starts with a break, which the
  // next break trims away again, together with the empty objective line.
  EXPECT_EQ(listing(m), "Model: " + std::string(80, 'h') + "\nMinimize\n  " + long_name +
                            "\nBinary\n  " + long_name);
  Model small = Model::with_environment("s", Sense::Min, env);
  small.set_objective(linear(env, {{v, 1}}));
  EXPECT_EQ(listing(small), "Model: s\nMinimize\n  " + long_name + "\nBinary\n  " + long_name);
  LineWriter w;
  w.write_token(std::string(81, 'a'));
  // An overlong token on an empty writer first gets a break of its own.
  EXPECT_EQ(w.text(), "\n" + std::string(81, 'a'));
  w.newline();
  w.write_token(std::string(81, 'b'));
  // After newline(), the second overlong token adds no second break, and the first token's leading
  // break is gone.
  EXPECT_EQ(w.text(), std::string(81, 'a') + "\n" + std::string(81, 'b'));
}

TEST(ModelText, RefusedModesAndRemovedVariables) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add(env, "x", Vtype::Binary);
  Variable y = add(env, "y", Vtype::Binary);
  Model m = Model::with_environment("m", Sense::Min, env);
  m.set_objective(linear(env, {{x, 1}, {y, 1}}));
  std::string out;
  // Reserved mode is refused by the listing and print mode by the summary, both with
  // InternalFailure.
  EXPECT_THROW((void)model::fmt_model_str(m, FormatMode::reserved(), out), InternalFailure);
  EXPECT_THROW((void)model::fmt_model_repr(m, FormatMode::print(PrintOptions{}), out), InternalFailure);
  env.remove_variable(y);
  auto status = model::fmt_model_str(m, FormatMode::plain(), out);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().kind(), ErrorKind::VariableNotExisting);
  EXPECT_FALSE(model::fmt_model_repr(m, FormatMode::plain(), out).ok());
  // Neither the refused nor the failing calls wrote anything into out.
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace ov
