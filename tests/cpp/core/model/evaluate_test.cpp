/*
 * Tests Model::evaluate, which turns a solution's sample columns into several results: objective
 * values for each sample, flags for each constraint and each variable's bounds, and an overall
 * feasible flag. It also fixes the order in which evaluate reports missing or unknown columns. The
 * fixture gives an environment with binaries x and y and a minimizing model x + 2y subject to x +
 * y <= 1. Each test builds a Solution with make_solution, evaluates it and compares the returned
 * fields. The last test also covers Solution::from_many and Solution::from_random when a model is
 * supplied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/model/model.h"
#include "model_fixture.h"
#include "../solution/solution_test_util.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::constraint;
using testing_support::error_of;
using testing_support::linear;
using testing_util::Col;
using testing_util::make_solution;
using testing_util::names_of;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Members initialise in declaration order, so env exists before x, y and m. The model shares env,
// so variables a test adds later (u, w) belong to the model's environment too.
class EvaluateModelTest : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);

  void SetUp() override {
    m.set_objective(linear(env, {{x, 1.0}, {y, 2.0}}));
    // The constraint is given no name; the tests below find it under the key "c0".
    ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {y, 1.0}}), Comparator::Le, 1.0)).ok());
  }
};

TEST_F(EvaluateModelTest, ObjectiveFlagsAndFeasibility) {
  // Samples (x, y) are (0,1), (1,0) and (1,1). The objective x + 2y gives 2, 1, 3, and x + y <= 1
  // holds, holds, fails.
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {0, 1, 1}}, Col{"y", ColumnKind::Binary, {1, 0, 1}}},
                             {4, 5, 6}, Sense::Max);
  // Prefilled results, a stale constraint entry and a timing show which fields evaluate replaces
  // and which it keeps. obj_values, feasible and constraints are rebuilt, while raw_energies and
  // counts pass through unchanged.
  s.raw_energies = std::vector<double>{-1, -2, -3};
  s.obj_values = std::vector<double>{9, 9, 9};
  s.feasible = FlagList{false, false, false};
  s.constraints.insert("stale", FlagList{true, true, true});
  s.timing = Timing{};
  // A deep copy of the input, used at the end to show that evaluate leaves its argument untouched.
  const Solution before = s.clone();

  Solution r = m.evaluate(s).expect();
  EXPECT_EQ(r.obj_values, (std::vector<double>{2, 1, 3}));
  EXPECT_EQ(r.feasible, (FlagList{true, true, false}));
  EXPECT_EQ(names_of(r.constraints), (std::vector<std::string>{"c0"}));
  EXPECT_EQ(*r.constraints.find("c0"), (FlagList{true, true, false}));
  EXPECT_EQ(*r.variable_bounds.find("x"), (FlagList{true, true, true}));
  EXPECT_EQ(*r.variable_bounds.find("y"), (FlagList{true, true, true}));
  EXPECT_EQ(r.variable_bounds.size(), 2u);
  EXPECT_EQ(r.counts, (std::vector<std::uint64_t>{4, 5, 6}));
  EXPECT_EQ(r.raw_energies, before.raw_energies);
  EXPECT_TRUE(r.timing.has_value());
  EXPECT_EQ(r.sense, Sense::Max);  // the solution's, not the model's
  EXPECT_EQ(r.variable_names(), before.variable_names());
  EXPECT_TRUE(s.eq(before));
}

TEST_F(EvaluateModelTest, Failures) {
  // u belongs to the environment but the model never uses it, so it matters only when sample
  // values are filled in for every environment variable.
  add_var(env, "u");  // in the environment, unused by the model
  struct Case {
    const char* name;
    Solution solution;
    // Internal is not an expected error here; it marks a case that must succeed with no objective
    // values.
    std::pair<ErrorKind, std::string> error;  // Internal: expect success
  };
  // A variable the model uses must have a column even with no samples. The missing environment
  // variable u and the unknown column z are reported only when there is a sample to fill. With u
  // missing and z present together, u is named, so filling runs before unknown columns are
  // rejected.
  const Case cases[] = {
      {"used variable missing",
       make_solution({Col{"y", ColumnKind::Binary, {1}}, Col{"u", ColumnKind::Binary, {1}}}),
       {ErrorKind::Evaluation, "variable 'x' is not contained in sample"}},
      {"used variable missing, no samples", make_solution({Col{"y", ColumnKind::Binary, {}}}),
       {ErrorKind::Evaluation, "variable 'x' is not contained in sample"}},
      {"unused environment variable missing",
       make_solution({Col{"x", ColumnKind::Binary, {1}}, Col{"y", ColumnKind::Binary, {1}}}),
       {ErrorKind::VariableNotExisting, "u"}},
      {"unused environment variable missing, no samples",
       make_solution({Col{"x", ColumnKind::Binary, {}}, Col{"y", ColumnKind::Binary, {}}}),
       {ErrorKind::Internal, ""}},
      {"extra column",
       make_solution({Col{"x", ColumnKind::Binary, {1}}, Col{"z", ColumnKind::Binary, {1}},
                      Col{"y", ColumnKind::Binary, {1}}, Col{"u", ColumnKind::Binary, {1}}}),
       {ErrorKind::VariableNotExisting, "z"}},
      {"extra column, no samples",
       make_solution({Col{"x", ColumnKind::Binary, {}}, Col{"z", ColumnKind::Binary, {}},
                      Col{"y", ColumnKind::Binary, {}}}),
       {ErrorKind::Internal, ""}},
      {"fill before bounds",
       make_solution({Col{"x", ColumnKind::Binary, {1}}, Col{"z", ColumnKind::Binary, {1}},
                      Col{"y", ColumnKind::Binary, {1}}}),
       {ErrorKind::VariableNotExisting, "u"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = m.evaluate(c.solution);
    if (c.error.first == ErrorKind::Internal) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_TRUE(r->obj_values->empty());
    } else {
      EXPECT_EQ(error_of(r), c.error);
    }
  }
}

TEST_F(EvaluateModelTest, InvertedOnlyModel) {
  // ~x is a new variable of the same environment; the objective 3 * ~x names no column of its own.
  Variable nx = x.invert().expect();
  Model only = Model::with_environment(std::nullopt, Sense::Min, env);
  only.set_objective(linear(env, {{nx, 3.0}}));
  // No column is needed by the coverage check; filling needs x and y.
  Solution none;
  // A Solution with no columns and no samples still evaluates.
  EXPECT_TRUE(only.evaluate(none).ok());
  EXPECT_EQ(error_of(only.evaluate(make_solution({Col{"y", ColumnKind::Binary, {1}}}))),
            std::make_pair(ErrorKind::VariableNotExisting, std::string("x")));
  // ~x takes the value 1 - x: x = 0 gives 3 * 1 = 3 and x = 1 gives 0.
  Solution r = only.evaluate(make_solution({Col{"x", ColumnKind::Binary, {0, 1}}, Col{"y", ColumnKind::Binary, {0, 0}}})).expect();
  EXPECT_EQ(r.obj_values, (std::vector<double>{3, 0}));
  EXPECT_TRUE(r.constraints.empty());
  EXPECT_EQ(r.feasible, (FlagList{true, true}));
  // A column ~x is not needed, but when present it is a registered variable
  // and its bounds are tested like any other.
  Solution with_nx = make_solution({Col{"x", ColumnKind::Binary, {1}}, Col{"y", ColumnKind::Binary, {0}},
                                    Col{"~x", ColumnKind::Real, {5}}});
  Solution rn = only.evaluate(with_nx).expect();
  // The objective stays 0 with x = 1, so the column value 5 is not what ~x takes here. It is only
  // checked against ~x's bounds, which 5 exceeds.
  EXPECT_EQ(rn.obj_values, (std::vector<double>{0}));
  EXPECT_EQ(*rn.variable_bounds.find("~x"), (FlagList{false}));
}

// r is bounded to [0, 10] and f is free. The model has no objective terms and no constraints, so
// feasibility is just both bound flags together.
TEST(EvaluateBoundsTest, BoundFlags) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  BoundsRequest ten{Bound::value(0.0), Bound::value(10.0)};
  BoundsRequest free{Bound::unbounded(), Bound::unbounded()};
  env.add_variable("r", Vtype::Real, ten).expect();
  env.add_variable("f", Vtype::Real, free).expect();
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  const double inf = std::numeric_limits<double>::infinity();
  // Values of r and f, and their flags.
  struct Case {
    double r, f;
    bool r_in, f_in;
  };
  // Bounds compare exactly: 10.0000001 and -1e-300 fall outside, and -0.0 counts as inside the
  // lower bound 0. NaN fails r's bounds, while the unbounded f accepts NaN and both infinities.
  const Case cases[] = {
      {10.0, 0.0, true, true},   {10.0000001, 0.0, false, true}, {0.0, kNaN, true, true},
      {kNaN, inf, false, true},  {-0.0, -inf, true, true},       {-1e-300, 1.0, false, true},
  };
  for (const auto& c : cases) {
    Solution s = make_solution({Col{"r", ColumnKind::Real, {c.r}}, Col{"f", ColumnKind::Real, {c.f}}});
    Solution out = m.evaluate(s).expect();
    EXPECT_EQ(*out.variable_bounds.find("r"), (FlagList{c.r_in})) << c.r;
    EXPECT_EQ(*out.variable_bounds.find("f"), (FlagList{c.f_in})) << c.f;
    EXPECT_EQ(out.feasible, (FlagList{c.r_in && c.f_in}));  // no constraints
    EXPECT_TRUE(out.constraints.empty());
  }
  // The same values spread over many samples, so that values outside the
  // bounds fall inside whole blocks of samples and in the last, partial one.
  const std::size_t n = 45;
  std::vector<double> rs(n), fs(n);
  FlagList r_in(n), f_in(n), feasible(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The index (i * 5) % 6 steps through cases 0, 5, 4, 3, 2, 1 and then repeats, so all six
    // appear in every run of six samples across the 45.
    const Case& c = cases[(i * 5) % std::size(cases)];
    rs[i] = c.r;
    fs[i] = c.f;
    r_in[i] = c.r_in;
    f_in[i] = c.f_in;
    feasible[i] = c.r_in && c.f_in;
  }
  Solution s = make_solution({Col{"r", ColumnKind::Real, rs}, Col{"f", ColumnKind::Real, fs}});
  Solution out = m.evaluate(s).expect();
  EXPECT_EQ(*out.variable_bounds.find("r"), r_in);
  EXPECT_EQ(*out.variable_bounds.find("f"), f_in);
  EXPECT_EQ(out.feasible, feasible);
}

// With no samples, every result list exists but is empty, and each constraint and variable still
// gets an entry.
TEST_F(EvaluateModelTest, NoSamples) {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {}}, Col{"y", ColumnKind::Binary, {}}});
  Solution r = m.evaluate(s).expect();
  ASSERT_TRUE(r.obj_values && r.feasible);
  EXPECT_TRUE(r.obj_values->empty());
  EXPECT_TRUE(r.feasible->empty());
  EXPECT_EQ(*r.constraints.find("c0"), FlagList{});
  EXPECT_EQ(*r.variable_bounds.find("x"), FlagList{});
  EXPECT_EQ(r.variable_bounds.size(), 2u);
}

TEST_F(EvaluateModelTest, ConstraintWithLhsConstantAndNaN) {
  // After a substitution the lhs carries a constant; NaN fails every comparator.
  Variable w = add_var(env, "w", Vtype::Real);
  // y becomes w + 0.5, so the constraint reads x + w + 0.5 <= 1 and the objective becomes x + 2w +
  // 1.
  ASSERT_TRUE(m.substitute(y, linear(env, {{w, 1.0}}, 0.5)).ok());
  // Sample 0 gives 1 <= 1 and objective 2, and sample 1 gives 1.25, which fails. Sample 2 has a
  // NaN w, so the constraint fails and the objective is NaN.
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {0, 0, 1}}, Col{"w", ColumnKind::Real, {0.5, 0.75, kNaN}}});
  Solution r = m.evaluate(s).expect();
  EXPECT_EQ(*r.constraints.find("c0"), (FlagList{true, false, false}));
  EXPECT_EQ((*r.obj_values)[0], 2.0);
  EXPECT_TRUE(std::isnan((*r.obj_values)[2]));
}

TEST_F(EvaluateModelTest, MergingAndSamplingForAModel) {
  Solution a = make_solution({Col{"x", ColumnKind::Binary, {0, 1}}, Col{"y", ColumnKind::Binary, {1, 1}}});
  Solution b = make_solution({Col{"y", ColumnKind::Binary, {1}}, Col{"x", ColumnKind::Binary, {0}}});
  const Solution* both[] = {&a, &b};
  // b's only sample equals a's first one although its columns come in another order, so merging
  // counts it twice: counts {2, 1}, objectives 2 and 3.
  Solution merged = Solution::from_many(both, m).expect();
  EXPECT_EQ(merged.counts, (std::vector<std::uint64_t>{2, 1}));
  EXPECT_EQ(merged.obj_values, (std::vector<double>{2, 3}));
  EXPECT_EQ(merged.feasible, (FlagList{true, false}));

  const Solution* none[] = {};
  // Merging nothing gives no samples and no objective values, and takes its sense from the model.
  Solution empty = Solution::from_many(std::span<const Solution* const>(none, 0), m).expect();
  EXPECT_TRUE(empty.samples.empty());
  EXPECT_FALSE(empty.obj_values.has_value());
  EXPECT_EQ(empty.sense, Sense::Min);

  const Solution* one[] = {&a};
  EXPECT_EQ(Solution::from_many(one, m).expect().obj_values, (std::vector<double>{2, 3}));
  Solution lacking = make_solution({Col{"y", ColumnKind::Binary, {1}}});
  const Solution* lack[] = {&lacking};
  // A solution lacking x fails in evaluation. Mixing it with a, whose columns differ, fails
  // earlier as an unsupported merge.
  EXPECT_EQ(error_of(Solution::from_many(lack, m)).first, ErrorKind::Evaluation);
  const Solution* mixed[] = {&a, &lacking};
  EXPECT_EQ(error_of(Solution::from_many(mixed, m)).first, ErrorKind::UnsupportedOperation);

  m.set_sense(Sense::Max);
  // Drawing with the model and with its environment, from the same size and seed, gives the same
  // samples and counts. The model only adds its sense and the evaluated fields.
  Solution drawn = Solution::from_random(50, 7, m).expect();
  Solution plain = Solution::from_random(50, 7, env, Sense::Max).expect();
  EXPECT_EQ(drawn.sense, Sense::Max);
  EXPECT_TRUE(drawn.samples.at_index(0).value == plain.samples.at_index(0).value);
  EXPECT_EQ(drawn.counts, plain.counts);
  EXPECT_EQ(drawn.obj_values->size(), drawn.num_samples());
  for (std::size_t i = 0; i < drawn.num_samples(); ++i) {
    const double xv = drawn.value_ref_by_name("x", i);
    const double yv = drawn.value_ref_by_name("y", i);
    EXPECT_EQ((*drawn.obj_values)[i], xv + 2 * yv);
    EXPECT_EQ((*drawn.feasible)[i], xv + yv <= 1.0);
  }
  // Sampling errors come first; evaluation errors after them.
  env.add_variable("r", Vtype::Real, std::nullopt).expect();
  EXPECT_EQ(error_of(Solution::from_random(3, 1, m)),
            std::make_pair(ErrorKind::RandomSampling, std::string("Non-finite range in uniform distribution")));
}

}  // namespace
}  // namespace ov
