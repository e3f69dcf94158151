/*
 * Tests the Model class: creation and naming, adding and looking up variables, and setting the
 * objective and sense. It also covers substituting a variable by an expression in the objective
 * and every constraint, the specs and variable lists a model reports, the constraints one sample
 * violates, and comparing and copying models. Most tests share an environment with binaries x, y
 * and z at ids 0, 1 and 2, and a minimizing model on it. Expressions are checked through their
 * dump text, which gives the offset after "c=" and the linear terms as id:bias pairs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/model/model.h"
#include "core/solution/solution.h"
#include "model_fixture.h"
#include "../solution/solution_test_util.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::constraint;
using testing_support::dump;
using testing_support::error_of;
using testing_support::keys_of;
using testing_support::linear;
using testing_util::Col;
using testing_util::make_solution;

// Ids of the variables, in the order the model lists them, for comparison with the expected lists.
std::vector<VarId> ids_of(const std::vector<Variable>& vs) {
  std::vector<VarId> out;
  for (const auto& v : vs) out.push_back(v.id());
  return out;
}

TEST(ModelTest, NewAndObjective) {
  // Without a name a model is called "unnamed". Each made model gets a fresh environment, whose id
  // differs from that of any other made model.
  Model m = Model::make(std::nullopt, Sense::Max);
  EXPECT_EQ(m.name(), "unnamed");
  EXPECT_EQ(m.sense(), Sense::Max);
  EXPECT_EQ(dump(m.objective()), "c=0 | L | - | -");
  EXPECT_TRUE(m.constraints().empty());
  EXPECT_EQ(m.environment().num_variables(), 0u);
  EXPECT_EQ(m.objective().env().id(), m.environment().id());
  EXPECT_EQ(Model::make(std::string("knap"), Sense::Min).name(), "knap");
  EXPECT_NE(Model::make(std::nullopt, Sense::Min).environment().id(), m.environment().id());

  Variable x = m.add_variable("x", Vtype::Binary, std::nullopt).expect();
  EXPECT_EQ(m.get_variable("x").expect().id(), x.id());
  EXPECT_EQ(error_of(m.get_variable("q")), std::make_pair(ErrorKind::VariableNotExisting, std::string("q")));
  // Adding an existing name fails, while the fallback form succeeds and returns a new id, 1, not
  // x's 0.
  EXPECT_EQ(error_of(m.add_variable("x", Vtype::Binary, std::nullopt)).first, ErrorKind::VariableExists);
  EXPECT_EQ(m.add_variable_with_fallback("x", Vtype::Binary, std::nullopt).expect().id(), 1u);

  // Setting the objective alone keeps the sense; passing a sense replaces it.
  m.set_objective(linear(m.environment(), {{x, 2.0}}));
  EXPECT_EQ(m.sense(), Sense::Max);
  EXPECT_EQ(dump(m.objective()), "c=0 | L 0:2 | - | -");
  m.set_objective(linear(m.environment(), {{x, 3.0}}), Sense::Min);
  EXPECT_EQ(m.sense(), Sense::Min);
  EXPECT_EQ(dump(m.objective()), "c=0 | L 0:3 | - | -");
}

class ModelFixture : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");  // 0
  Variable y = add_var(env, "y");  // 1
  Variable z = add_var(env, "z");  // 2
  Model m = Model::with_environment(std::string("m"), Sense::Min, env);

  // Adds a constraint under an explicit key and fails the test if the collection refuses it.
  void add(Expression lhs, Comparator k, double rhs, const char* key) {
    ASSERT_TRUE(m.constraints().add_constraint(constraint(std::move(lhs), k, rhs), std::string(key)).ok());
  }
};

TEST_F(ModelFixture, Substitute) {
  m.set_objective(linear(env, {{x, 1.0}, {z, 1.0}}));
  add(linear(env, {{x, 1.0}}), Comparator::Le, 4.0, "c0");
  // x becomes 2y + 1. The objective x + z turns into 1 + 2y + z, and c0's lhs into 2y + 1 with the
  // rhs still 4, so the constant stays on the left.
  ASSERT_TRUE(m.substitute(x, linear(env, {{y, 2.0}}, 1.0)).ok());
  EXPECT_EQ(dump(m.objective()), "c=1 | L 1:2 2:1 | - | -");
  const Constraint& c0 = *m.constraints().get("c0").expect();
  EXPECT_EQ(dump(c0.lhs()), "c=1 | L 1:2 | - | -");
  EXPECT_EQ(c0.rhs(), 4.0);
  EXPECT_EQ(c0.name(), "c0");
  // A replaced variable that nothing else uses is removed from the environment.
  EXPECT_FALSE(env.contains("x"));

  // A replacement that holds the target keeps it registered.
  ASSERT_TRUE(m.substitute(y, linear(env, {{y, 1.0}}, 1.0)).ok());
  EXPECT_TRUE(env.contains("y"));
  EXPECT_EQ(dump(m.objective()), "c=3 | L 1:2 2:1 | - | -");
}

TEST_F(ModelFixture, SubstituteFailures) {
  m.set_objective(linear(env, {{x, 1.0}}));
  add(linear(env, {{x, 1.0}}), Comparator::Le, 4.0, "a");
  SharedEnvironment other = SharedEnvironment::new_empty();
  Variable w = add_var(other, "w");
  // Objective first: the model is unchanged.
  EXPECT_EQ(error_of(m.substitute(w, linear(env, {{y, 1.0}}))).first, ErrorKind::DifferentEnvironments);
  EXPECT_EQ(error_of(m.substitute(x, linear(other, {{w, 1.0}}))).first, ErrorKind::DifferentEnvironments);
  EXPECT_EQ(dump(m.objective()), "c=0 | L 0:1 | - | -");

  // A constraint of another environment fails after the objective and the
  // constraints before it were substituted; the target stays registered.
  add(linear(env, {{x, 2.0}}), Comparator::Le, 4.0, "b");
  // Constraints are substituted in insertion order: a, b, foreign, d. The failure at "foreign"
  // therefore leaves the objective, a and b rewritten to y, and d still on x.
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(other, {{w, 1.0}}), Comparator::Le, 1.0),
                                             std::string("foreign")).ok());
  add(linear(env, {{x, 3.0}}), Comparator::Le, 4.0, "d");
  EXPECT_EQ(error_of(m.substitute(x, linear(env, {{y, 1.0}}))).first, ErrorKind::DifferentEnvironments);
  EXPECT_EQ(dump(m.objective()), "c=0 | L 1:1 | - | -");
  EXPECT_EQ(dump(m.constraints().get("a").expect()->lhs()), "c=0 | L 1:1 | - | -");
  EXPECT_EQ(dump(m.constraints().get("b").expect()->lhs()), "c=0 | L 1:2 | - | -");
  EXPECT_EQ(dump(m.constraints().get("d").expect()->lhs()), "c=0 | L 0:3 | - | -");
  EXPECT_TRUE(env.contains("x"));

  // A removed target.
  Model plain = Model::with_environment(std::nullopt, Sense::Min, env);
  // The first substitution removes z; the second finds no such variable and reports its id, 2, as
  // text.
  ASSERT_TRUE(plain.substitute(z, linear(env, {{y, 1.0}})).ok());
  EXPECT_EQ(error_of(plain.substitute(z, linear(env, {{y, 1.0}}))),
            std::make_pair(ErrorKind::VariableNotExisting, std::string("2")));
}

TEST_F(ModelFixture, SpecsAndVariables) {
  // r, s and nz take ids 3, 4 and 5; inverting z registers ~z as a variable of its own.
  Variable r = add_var(env, "r", Vtype::Real);   // 3
  Variable s = add_var(env, "s", Vtype::Spin);   // 4
  Variable nz = z.invert().expect();              // 5
  struct Case {
    const char* name;
    std::function<void(Model&)> build;
    std::vector<VarId> variables;
    std::vector<Vtype> vtypes;
    ModelSpecs specs;
  };
  // Builds the expected specs of a minimizing model from vtypes, constraint types, the objective's
  // degree, the constraints' degree and the number of variables.
  auto specs = [](std::vector<Vtype> vt, std::vector<Ctype> ct, std::uint64_t deg, std::uint64_t cdeg,
                  std::uint64_t nv) {
    ModelSpecs out;
    out.sense = Sense::Min;
    out.vtypes = VtypeSet::from_vtypes(vt);
    out.constraints = CtypeSet::from_ctypes(ct);
    out.max_degree = deg;
    out.max_constraint_degree = cdeg;
    out.max_num_variables = nv;
    return out;
  };
  // Variables and vtypes are listed in order of first appearance, objective first and then the
  // constraints in order, which is why the last case gives 4, 3, 0. That case's max degree 1 comes
  // from the objective s, and its constraint degree 2 from x * r.
  const Case cases[] = {
      {"empty", [](Model&) {}, {}, {}, specs({}, {}, 0, 0, 0)},
      {"xy objective, x+y+z <= 1",
       [&](Model& mm) {
         Expression obj(env);
         obj.quadratic_part().add_term(x.id(), y.id(), 1.0);
         mm.set_objective(std::move(obj));
         ASSERT_TRUE(mm.constraints().add_constraint(
             constraint(linear(env, {{x, 1.0}, {y, 1.0}, {z, 1.0}}), Comparator::Le, 1.0)).ok());
       },
       {0, 1, 2}, {Vtype::Binary}, specs({Vtype::Binary}, {Ctype::LessEqual}, 2, 1, 3)},
      // The specs name the inverted binary the model uses, though it is not
      // one of its variables.
      {"only ~z", [&](Model& mm) { mm.set_objective(linear(env, {{nz, 1.0}})); }, {}, {},
       specs({Vtype::InvertedBinary}, {}, 1, 0, 0)},
      {"constraints in order",
       [&](Model& mm) {
         mm.set_objective(linear(env, {{s, 1.0}}));
         ASSERT_TRUE(mm.constraints().add_constraint(constraint(linear(env, {{r, 1.0}, {s, 1.0}}), Comparator::Eq, 1.0)).ok());
         Expression quad(env);
         quad.quadratic_part().add_term(x.id(), r.id(), 1.0);
         ASSERT_TRUE(mm.constraints().add_constraint(constraint(std::move(quad), Comparator::Ge, 1.0)).ok());
       },
       {4, 3, 0}, {Vtype::Spin, Vtype::Real, Vtype::Binary},
       specs({Vtype::Spin, Vtype::Real, Vtype::Binary}, {Ctype::Equality, Ctype::GreaterEqual}, 1, 2, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model mm = Model::with_environment(std::nullopt, Sense::Min, env);
    c.build(mm);
    EXPECT_EQ(ids_of(mm.variables()), c.variables);
    EXPECT_EQ(mm.num_variables(), c.variables.size());
    EXPECT_EQ(mm.vtypes(), c.vtypes);
    EXPECT_EQ(mm.get_specs(), c.specs);
    // Each model built above must satisfy the specs it reports.
    EXPECT_TRUE(mm.satisfies(c.specs));
  }
  ModelSpecs wants_max;
  wants_max.sense = Sense::Max;
  // m minimizes, so it fails specs that ask for maximization.
  EXPECT_FALSE(m.satisfies(wants_max));
}

TEST(ModelViolatedTest, ExactComparisons) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x", Vtype::Real);
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  // The first constraint gets the automatic key c0, the second the key "low".
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}}), Comparator::Le, 1.0)).ok());
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}}), Comparator::Ge, 0.0),
                                             std::string("low")).ok());
  struct Case {
    double value;
    std::vector<std::string> violated;
  };
  // No tolerance is applied: 1.0000001 already breaks x <= 1, and NaN breaks both comparisons.
  const Case cases[] = {
      {1.0, {}}, {1.0000001, {"c0"}}, {-1.0, {"low"}}, {std::nan(""), {"c0", "low"}},
  };
  for (const auto& c : cases) {
    Solution s = make_solution({Col{"x", ColumnKind::Real, {c.value}}});
    ConstraintCollection v = m.violated_constraints(SampleView(s, 0)).expect();
    EXPECT_EQ(keys_of(v), c.violated) << c.value;
    // The returned constraints carry their key as an explicit name rather than an automatic one,
    // and otherwise equal the model's.
    for (const auto& e : v) {
      EXPECT_EQ(e.value.name(), e.key);
      EXPECT_FALSE(e.value.auto_name());
      EXPECT_TRUE(Constraint::eq(e.value, *m.constraints().get(e.key).expect()));
    }
  }
  // The lhs constant that a substitution leaves behind counts.
  Variable y = add_var(env, "y", Vtype::Real);
  // x becomes y + 0.5, so y = 0.75 gives 1.25 on the left: c0 fails while low (1.25 >= 0) holds.
  ASSERT_TRUE(m.substitute(x, linear(env, {{y, 1.0}}, 0.5)).ok());
  Solution s = make_solution({Col{"y", ColumnKind::Real, {0.75}}});
  EXPECT_EQ(keys_of(m.violated_constraints(SampleView(s, 0)).expect()), (std::vector<std::string>{"c0"}));
}

TEST(ModelViolatedTest, EveryEnvironmentVariableNeedsAValue) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x", Vtype::Real);
  add_var(env, "y", Vtype::Real);
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  Solution only_x = make_solution({Col{"x", ColumnKind::Real, {1.0}}});
  // No constraints: nothing is read.
  EXPECT_TRUE(m.violated_constraints(SampleView(only_x, 0)).expect().empty());
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}}), Comparator::Le, 1.0)).ok());
  // Once a constraint exists, every environment variable needs a value, including y, which no
  // constraint uses.
  EXPECT_EQ(error_of(m.violated_constraints(SampleView(only_x, 0))),
            std::make_pair(ErrorKind::VariableNotExisting, std::string("y")));
}

TEST(ModelViolatedTest, RemovedPartnerIsAnError) {
  // x is substituted away while its partner ~x stays in a constraint: the
  // sample cannot value ~x, which is an error, not an internal failure.
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");
  Variable nx = x.invert().expect();
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  m.set_objective(linear(env, {{x, 1.0}, {y, 1.0}}));
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{nx, 1.0}, {y, 1.0}}), Comparator::Le, 1.0)).ok());
  // x is replaced by y, but ~x in the constraint still depends on x, which is now gone from the
  // environment.
  ASSERT_TRUE(m.substitute(x, linear(env, {{y, 1.0}})).ok());
  ASSERT_FALSE(env.contains("x"));
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1.0}}, Col{"y", ColumnKind::Binary, {0.0}}});
  // The error names the removed variable by its id as text, since its name is no longer
  // registered.
  const auto removed = std::make_pair(ErrorKind::VariableNotExisting, std::to_string(x.id()));
  EXPECT_EQ(error_of(m.violated_constraints(SampleView(s, 0))), removed);
  EXPECT_EQ(error_of(m.evaluate(s)), removed);
  // Without samples the evaluation reads no column.
  Solution empty = make_solution({Col{"y", ColumnKind::Binary, {}}});
  // With no samples, the first model's evaluation reads no value and succeeds.
  EXPECT_TRUE(m.evaluate(empty).ok());

  // A model sharing the environment that still uses the removed x.
  Model sharing = Model::with_environment(std::nullopt, Sense::Min, env);
  sharing.set_objective(linear(env, {{x, 1.0}}));
  // A model whose objective uses x itself fails even with no samples. The model above reaches x
  // only through ~x and succeeds.
  EXPECT_EQ(error_of(sharing.evaluate(s)), removed);
  EXPECT_EQ(error_of(sharing.evaluate(empty)), removed);
  ASSERT_TRUE(sharing.constraints().add_constraint(constraint(linear(env, {{x, 1.0}}), Comparator::Le, 1.0)).ok());
  EXPECT_EQ(error_of(sharing.violated_constraints(SampleView(s, 0))).first, ErrorKind::VariableNotExisting);
}

TEST_F(ModelFixture, EqualContentsAndCopies) {
  m.set_objective(linear(env, {{x, 1.0}, {y, 2.0}}, 1.0));
  add(linear(env, {{x, 1.0}, {z, 1.0}}), Comparator::Le, 1.0, "c0");
  // The deep copy has its own environment, and its objective and constraints are rebound to it,
  // yet its contents compare equal in both directions.
  Model deep = m.deep_clone();
  EXPECT_TRUE(Model::equal_contents(m, deep));
  EXPECT_TRUE(Model::equal_contents(deep, m));
  EXPECT_NE(deep.environment().id(), env.id());
  EXPECT_EQ(deep.objective().env().id(), deep.environment().id());
  EXPECT_EQ(deep.constraints().get("c0").expect()->lhs().env().id(), deep.environment().id());
  EXPECT_EQ(deep.name(), "m");
  EXPECT_EQ(deep.sense(), Sense::Min);

  // Adding a variable through the deep copy leaves the source alone; through
  // a clone it shows in both.
  Model shallow = m.clone();
  // deep's new variable w does not reach env. shallow shares env, so its v is found through m.
  ASSERT_TRUE(deep.add_variable("w", Vtype::Binary, std::nullopt).ok());
  EXPECT_FALSE(env.contains("w"));
  ASSERT_TRUE(shallow.add_variable("v", Vtype::Binary, std::nullopt).ok());
  EXPECT_TRUE(m.get_variable("v").ok());
  // Equal contents do not make environments interchangeable: adding deep's objective to m's fails.
  EXPECT_EQ(error_of(m.objective().add(deep.objective())).first, ErrorKind::DifferentEnvironments);

  Model deep2 = m.deep_clone();
  // linear reads only x's id, which names the copy of x in deep2's environment.
  ASSERT_TRUE(deep2.constraints().add_constraint(constraint(linear(deep2.environment(), {{x, 1.0}}), Comparator::Le, 1.0),
                                                 std::string("extra")).ok());
  EXPECT_FALSE(Model::equal_contents(m, deep2));
  EXPECT_FALSE(Model::equal_contents(deep2, m));

  struct Case {
    const char* name;
    std::function<void(Model&)> change;
  };
  // Each case changes one part of a fresh deep copy (name, sense, objective offset or a
  // constraint's rhs), and each change alone makes the contents unequal.
  const Case cases[] = {
      {"name", [](Model& c) { c.set_name("other"); }},
      {"sense", [](Model& c) { c.set_sense(Sense::Max); }},
      {"objective", [](Model& c) { c.objective().add_assign_scalar(1.0); }},
      {"constraint rhs",
       [](Model& c) {
         const Constraint& old = *c.constraints().get("c0").expect();
         ASSERT_TRUE(c.constraints().set_constraint("c0", constraint(old.lhs(), Comparator::Le, 2.0)).ok());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model copy = m.deep_clone();
    c.change(copy);
    EXPECT_FALSE(Model::equal_contents(m, copy));
  }
}

TEST(ModelTest, NotImplementedIsAnInternalFailure) {
  // model::not_implemented throws InternalFailure instead of returning a result.
  EXPECT_THROW(model::not_implemented(), InternalFailure);
}

}  // namespace
}  // namespace ov
