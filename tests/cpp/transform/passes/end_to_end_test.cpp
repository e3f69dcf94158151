// The ready-made pipelines under the pass manager, checked by brute force:
// the optimum of the rewritten model (all binary, at most about 20
// variables), mapped back through the manager, is feasible and optimal for
// the input model.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "pass_fixture.h"
#include "transform/pass_manager/ready_made.h"
#include "transform/transform.h"

namespace ov::transform {
namespace {

using namespace testing;

// Every optimal point of a model over binary variables, as samples; with
// constraints only feasible points count.
Solution optima_of(const Model& m) {
  std::vector<std::pair<std::string, VarId>> vars;
  VarId top = 0;
  {
    auto env = m.environment().read();
    for (const auto& [id, rec] : env->variables()) {
      EXPECT_EQ(rec.vtype, Vtype::Binary) << rec.name;
      vars.emplace_back(rec.name, id);
      top = std::max(top, id);
    }
  }
  EXPECT_LE(vars.size(), 22u);
  std::vector<double> values(static_cast<std::size_t>(top) + 1, 0.0);
  const double sign = m.sense() == Sense::Min ? 1.0 : -1.0;
  double best = std::numeric_limits<double>::infinity();
  std::vector<std::uint64_t> winners;
  for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << vars.size()); ++bits) {
    for (std::size_t k = 0; k < vars.size(); ++k) values[vars[k].second] = static_cast<double>((bits >> k) & 1);
    bool feasible = true;
    for (const auto& c : m.constraints()) feasible = feasible && c.value.holds(c.value.lhs().evaluate_values(values).expect());
    if (!feasible) continue;
    const double v = sign * m.objective().evaluate_values(values).expect();
    if (v < best) {
      best = v;
      winners.clear();
    }
    if (v == best) winners.push_back(bits);
  }
  Solution s(m.sense());
  for (std::size_t k = 0; k < vars.size(); ++k) {
    ValueList col;
    for (std::uint64_t bits : winners) col.push_back(static_cast<double>((bits >> k) & 1));
    s.samples.insert(vars[k].first, SampleColumn(ColumnKind::Binary, std::move(col)));
  }
  s.counts.assign(winners.size(), 1);
  return s;
}

// The best feasible objective of the input model by enumeration.
double optimum_of(const Model& m) {
  Solution all = m.evaluate(all_points(m)).expect();
  double best = m.sense() == Sense::Min ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < all.num_samples(); ++i) {
    if (!(*all.feasible)[i]) continue;
    const double v = (*all.obj_values)[i];
    best = m.sense() == Sense::Min ? std::min(best, v) : std::max(best, v);
  }
  return best;
}

// Runs `pm` on `input`, solves the rewritten model by brute force and maps
// every optimum back: each must be feasible and optimal for `input`.
void expect_optimal_round_trip(const PassManager& pm, const Model& input) {
  const double expected = optimum_of(input);
  ASSERT_TRUE(std::isfinite(expected)) << "the test model must be feasible";
  IR ir = pm.run(input.deep_clone()).expect();
  Solution optima = optima_of(ir.model);
  ASSERT_GT(optima.num_samples(), 0u);
  Solution back = pm.backwards(std::move(optima), ir).expect();
  EXPECT_EQ(back.sense, input.sense());
  for (std::size_t i = 0; i < back.num_samples(); ++i) {
    EXPECT_TRUE((*back.feasible)[i]) << "sample " << i;
    EXPECT_EQ((*back.obj_values)[i], expected) << "sample " << i;
  }
}

PassManager manager_of(std::vector<Pipeline> pipelines) {
  PassList passes;
  for (Pipeline& p : pipelines) passes.push_back(Pass(std::make_unique<Pipeline>(std::move(p))));
  return PassManager(std::move(passes));
}

TEST(ReadyMadePipelines, RequirementsAndSatisfiedNames) {
  using Names = std::vector<std::string>;
  auto sorted = [](Names v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  Pipeline a = pass_manager::to_binary_minimization();
  Pipeline b = pass_manager::constrained_to_unconstrained(3.0);
  EXPECT_EQ(a.name(), "to-binary-minimization");
  EXPECT_EQ(b.name(), "constrained-to-unconstrained");
  EXPECT_TRUE(a.requirements().empty());
  EXPECT_TRUE(b.requirements().empty());
  EXPECT_EQ(sorted(a.satisfies().to_vector()), sorted({"check-specs", "change-sense", "binary-spin", "integer-to-binary"}));
  EXPECT_EQ(sorted(b.satisfies().to_vector()),
            sorted({"check-specs", "binary-spin", "change-sense", "ge-to-le-constraints", "le-to-eq-constraints",
                    "integer-to-binary", "max-bias", "equality-constraints-to-quadratic-penalty"}));
  EXPECT_EQ(b.len(), 10u);
}

TEST(ReadyMadePipelines, RealVariablesAreRefusedByTheCheck) {
  Model m = Model::make(std::nullopt, Sense::Min);
  Variable r = m.add_variable("r", Vtype::Real, std::nullopt).expect();
  m.set_objective(linear(m.environment(), {{r, 1.0}}));
  for (Pipeline p : {pass_manager::to_binary_minimization(), pass_manager::constrained_to_unconstrained(1.0)}) {
    Result<IR> ir = manager_of({p}).run(m.deep_clone());
    ASSERT_FALSE(ir.ok());
    EXPECT_EQ(ir.error().message(), "error in Analysis pass 'check-specs': model specs do not match the requirements.");
  }
}

// Min -y with y in [0, 5] and x - 2y <= 0: the slack must reach -10, not
// just the cached -2, or every y >= 2 is cut off.
TEST(ReadyMadePipelines, SlackBoundsKeepTheOptimum) {
  Model m = Model::make(std::nullopt, Sense::Min);
  const SharedEnvironment& env = m.environment();
  Variable y = add_int(env, "y", 0, 5);
  Variable x = add_var(env, "x");
  m.set_objective(linear(env, {{y, -1.0}}));
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{x, 1.0}, {y, -2.0}}), Comparator::Le, 0.0)).ok());
  PassManager pm = manager_of({pass_manager::constrained_to_unconstrained(10.0)});
  IR ir = pm.run(m.deep_clone()).expect();
  EXPECT_TRUE(ir.model.constraints().empty());
  Solution back = pm.backwards(optima_of(ir.model), ir).expect();
  ASSERT_GE(back.num_samples(), 1u);
  for (std::size_t i = 0; i < back.num_samples(); ++i) {
    EXPECT_EQ(back.samples.find("y")->values()[i], 5.0);
    EXPECT_EQ((*back.obj_values)[i], -5.0);
    EXPECT_TRUE((*back.feasible)[i]);
  }
}

// Min -x with 0.5x <= 1: an integer slack cannot equal 0.5x, so the pass
// refuses the constraint instead of cutting off x = 1.
TEST(ReadyMadePipelines, NonIntegralLhsIsRefused) {
  Model m = Model::make(std::nullopt, Sense::Min);
  Variable x = add_var(m.environment(), "x");
  m.set_objective(linear(m.environment(), {{x, -1.0}}));
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(m.environment(), {{x, 0.5}}), Comparator::Le, 1.0), "half").ok());
  Result<IR> ir = manager_of({pass_manager::constrained_to_unconstrained(10.0)}).run(m.deep_clone());
  ASSERT_FALSE(ir.ok());
  EXPECT_EQ(ir.error().kind(), ErrorKind::TransformationPass);
  EXPECT_NE(ir.error().message().find("'half'"), std::string::npos) << ir.error().message();
}

// A small random model: a binary, a spin and an integer in [-2, 1] (the
// last maybe unused), a quadratic objective and two linear constraints,
// one of each comparator drawn, with whole coefficients.
Model random_model(std::uint32_t seed, Sense sense) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(-3, 3), cmp(0, 2), rhs(-2, 2);
  Model m = Model::make(std::nullopt, sense);
  const SharedEnvironment& env = m.environment();
  std::vector<Variable> v{add_var(env, "a"), add_var(env, "s", Vtype::Spin), add_int(env, "n", -2, 1),
                          add_var(env, "b")};
  Expression obj(env, coef(rng));
  for (const Variable& x : v) obj.linear().add_term(x.id(), coef(rng));
  obj.add_assign_owned(v[0].mul_var(v[1]).expect().scaled(coef(rng))).expect();
  obj.add_assign_owned(v[1].mul_var(v[2]).expect().scaled(coef(rng))).expect();
  m.set_objective(std::move(obj));
  for (int k = 0; k < 2; ++k) {
    Expression lhs(env);
    for (const Variable& x : v) lhs.linear().add_term(x.id(), coef(rng));
    const Comparator c = static_cast<Comparator>(cmp(rng));
    EXPECT_TRUE(m.constraints().add_constraint(constraint(std::move(lhs), c, rhs(rng))).ok());
  }
  return m;
}

// Larger than the objective can move: 2·(|offset| + sum of |coefficient|·3).
double safe_factor(const Model& m) {
  double total = 0.0;
  m.objective().for_each_item([&](std::span<const VarId>, double b) { total += std::fabs(b) * 3.0; });
  return 2.0 * total + 1.0;
}

TEST(ReadyMadePipelines, BruteForceOptimaMapBackOptimal) {
  int checked = 0;
  for (std::uint32_t seed = 1; seed <= 40 && checked < 16; ++seed) {
    for (Sense sense : {Sense::Min, Sense::Max}) {
      Model m = random_model(seed, sense);
      if (!std::isfinite(optimum_of(m))) continue;  // an infeasible draw
      SCOPED_TRACE("seed " + std::to_string(seed) + (sense == Sense::Min ? " min" : " max"));
      expect_optimal_round_trip(manager_of({pass_manager::constrained_to_unconstrained(safe_factor(m))}), m);
      expect_optimal_round_trip(manager_of({pass_manager::to_binary_minimization()}), m);
      ++checked;
    }
  }
  EXPECT_GE(checked, 10);
}

// Two ready-made pipelines in one manager: both run integer-to-binary (the
// first for the model's integer, the second for the slacks), and each maps
// back with its own record.
TEST(ReadyMadePipelines, TwoPipelinesInOneManager) {
  int checked = 0;
  for (std::uint32_t seed = 100; seed < 140 && checked < 6; ++seed) {
    Model m = random_model(seed, seed % 2 ? Sense::Max : Sense::Min);
    if (!std::isfinite(optimum_of(m))) continue;
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_optimal_round_trip(
        manager_of({pass_manager::to_binary_minimization(), pass_manager::constrained_to_unconstrained(safe_factor(m))}),
        m);
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

}  // namespace
}  // namespace ov::transform
