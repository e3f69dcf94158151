/*
 * Tests Solution's statistics over counts, objective values, raw energies and feasibility flags:
 * expectation value, temperature-weighted mean, CVaR, feasibility ratio, highest constraint
 * violation and best. Each statistic returns a Result whose errors are worded as computation
 * errors. A table of cases runs each statistic through expect_outcome. A randomized test checks
 * CVaR against a full sort.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <random>
#include <limits>

#include "core/solution/solution.h"
#include "solution_test_util.h"

namespace ov {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a solution with no columns, holding only the counts and the optional objective and raw
// energy lists that the statistics read.
Solution stats(std::vector<std::uint64_t> counts, std::optional<std::vector<double>> obj,
               std::optional<std::vector<double>> raw = std::nullopt) {
  Solution s;
  s.counts = std::move(counts);
  s.obj_values = std::move(obj);
  s.raw_energies = std::move(raw);
  return s;
}

Solution with_feasible(Solution s) {
  s.feasible = FlagList{};
  return s;
}

// A statistic's outcome: a value (NaN compares as NaN) or an error text.
void expect_outcome(const Result<double>& r, std::optional<double> value, const char* error) {
  if (error != nullptr) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), error);
    return;
  }
  ASSERT_TRUE(r.ok()) << r.error().message();
  if (std::isnan(*value)) {
    EXPECT_TRUE(std::isnan(*r)) << *r;
  } else {
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so these cases do not pin down the
    // order of additions.
    EXPECT_DOUBLE_EQ(*r, *value);
  }
}

struct StatCase {
  const char* name;
  Solution solution;
  std::function<Result<double>(const Solution&)> stat;
  std::optional<double> value;
  const char* error = nullptr;
};

constexpr const char* kNoRaw = "error during computation: Field 'raw_energies' not evaluated.";
constexpr const char* kNoObj = "error during computation: Field 'obj_values' not evaluated.";

// Counts weight the expectation: (1 * 2 + 3 * 4) / 4 = 3.5. An empty list gives NaN. With fewer
// counts than values, only the counted values enter, here giving 2. In feas, the one feasible
// sample has count 1 out of 4, giving a ratio of 0.25.
std::vector<StatCase> stat_cases() {
  // Each helper binds its arguments into a callable over a Solution, so one table row can name any
  // statistic.
  auto ev = [](std::optional<ValueSource> src) {
    return [src](const Solution& s) { return s.expectation_value(src); };
  };
  // Each value is weighted by its count times exp(-beta * value). With beta 1 and values 0 and 1,
  // the mean is e^-1 / (1 + e^-1). beta 0 gives the plain count-weighted mean of 3.5, and an
  // infinite value then makes it NaN. beta must be finite and at least 0, with -0.0 allowed, and
  // it is checked before the source list.
  auto tw = [](double beta, std::optional<ValueSource> src = std::nullopt) {
    return [beta, src](const Solution& s) { return s.temperature_weighted(beta, src); };
  };
  // CVaR averages the ceil(alpha * n) smallest values and ignores counts. On five, alpha 0.5 and
  // 0.3 both take two values, (1 + 2) / 2 = 1.5. Alpha 1 gives 11 / 4 = 2.75, and alpha 1e-9 still
  // takes one value, 1.0. The order puts -NaN below -inf and NaN above every number, so {1, -NaN,
  // -inf} at 0.34 averages -NaN and -inf to NaN.
  auto cv = [](double alpha) { return [alpha](const Solution& s) { return s.cvar(alpha); }; };
  auto fr = [](const Solution& s) { return s.feasibility_ratio(); };
  Solution feas = stats({1, 3}, std::nullopt);
  feas.feasible = FlagList{true, false};
  // five has counts 9, 1, 1, 1, which CVaR ignores; its sorted values are 1, 2, 3, 5.
  Solution five = stats({9, 1, 1, 1}, std::vector<double>{5, 1, 3, 2});
  // {1000, 1001} with beta 1 underflows to 0 / 0 but, once shifted, has weights 1 and e^-1. In
  // {-5000, 800} the zero-count -5000 does not set the shift, which leaves 800.
  return {
      {"ExpectationWeighted", stats({1, 3}, std::vector<double>{2, 4}), ev(std::nullopt), 3.5},
      {"ExpectationRaw", stats({1, 3}, std::nullopt, std::vector<double>{2, 4}), ev(ValueSource::Raw), 3.5},
      {"ExpectationNoRaw", stats({1, 3}, std::vector<double>{2, 4}), ev(ValueSource::Raw), {}, kNoRaw},
      {"ExpectationNoObj", stats({1}, std::nullopt), ev(ValueSource::Obj), {}, kNoObj},
      {"ExpectationEmpty", stats({}, std::vector<double>{}), ev(std::nullopt), kNaN},
      {"ExpectationShorterCounts", stats({1}, std::vector<double>{2, 100}), ev(std::nullopt), 2.0},
      {"FeasibilityRatio", feas, fr, 0.25},
      {"FeasibilityUnset", stats({1}, std::nullopt), fr, {}, "error during computation: feasible is not set."},
      {"FeasibilityEmpty", with_feasible(stats({}, std::nullopt)), fr, kNaN},
      {"TemperatureZeroIsMean", stats({1, 3}, std::vector<double>{2, 4}), tw(0.0), 3.5},
      {"TemperatureNegativeZero", stats({1, 3}, std::vector<double>{2, 4}), tw(-0.0), 3.5},
      {"TemperatureWeights", stats({1, 1}, std::vector<double>{0, 1}), tw(1.0),
       std::exp(-1.0) / (1.0 + std::exp(-1.0))},
      {"TemperatureInfiniteValue", stats({1, 1}, std::vector<double>{0, kInf}), tw(0.0), kNaN},
      {"TemperatureNegative", stats({1}, std::vector<double>{1}), tw(-1.0), {},
       "error during computation: beta needs to be >= 0, is -1"},
      {"TemperatureInfinite", stats({1}, std::vector<double>{1}), tw(kInf), {},
       "error during computation: beta needs to be >= 0, is inf"},
      {"TemperatureNaN", stats({1}, std::vector<double>{1}), tw(kNaN), {},
       "error during computation: beta needs to be >= 0, is NaN"},
      {"TemperatureBetaBeforeList", stats({1}, std::nullopt), tw(-2.0, ValueSource::Raw), {},
       "error during computation: beta needs to be >= 0, is -2"},
      {"TemperatureEmpty", stats({}, std::vector<double>{}), tw(1.0), kNaN},
      // Finite inputs whose plain formula overflows or underflows: the mean
      // is taken again with the exponents shifted by the smallest value.
      {"TemperatureNumeratorOverflow", stats({1}, std::vector<double>{-709.5}), tw(1.0), -709.5},
      {"TemperatureBothOverflow", stats({1, 1}, std::vector<double>{-1000, -999}), tw(1.0),
       (-1000.0 + -999.0 * std::exp(-1.0)) / (1.0 + std::exp(-1.0))},
      {"TemperatureUnderflow", stats({1, 1}, std::vector<double>{1000, 1001}), tw(1.0),
       (1000.0 + 1001.0 * std::exp(-1.0)) / (1.0 + std::exp(-1.0))},
      {"TemperatureZeroCountIgnoredInShift", stats({0, 1}, std::vector<double>{-5000, 800}), tw(1.0), 800.0},
      {"FeasibilityCountsOverflow", [] {
         // Counts of UINT64_MAX and 1 overflow their 64-bit sum, which the ratio reports as an
         // error instead of wrapping.
         Solution s = stats({~std::uint64_t{0}, 1}, std::nullopt);
         s.feasible = FlagList{false, true};
         return s;
       }(), fr, {},
       "error during computation: the counts add up to more than 18446744073709551615"},
      {"CvarHalf", five, cv(0.5), 1.5},
      {"CvarAll", five, cv(1.0), 2.75},
      {"CvarRoundsUp", five, cv(0.3), 1.5},
      {"CvarSmallest", five, cv(1e-9), 1.0},
      {"CvarZero", five, cv(0.0), {}, "error during computation: alpha not in (0, 1], is 0"},
      {"CvarAboveOne", five, cv(1.5), {}, "error during computation: alpha not in (0, 1], is 1.5"},
      {"CvarNaN", five, cv(kNaN), {}, "error during computation: alpha not in (0, 1], is NaN"},
      {"CvarNoList", stats({}, std::nullopt), cv(0.5), {}, kNoObj},
      {"CvarEmptyIsNaN", stats({}, std::vector<double>{}), cv(0.5), kNaN},
      {"CvarNegativeNaNIsLowest", stats({}, std::vector<double>{1, -kNaN, -kInf}), cv(0.34), kNaN},
      {"CvarPositiveNaNIsHighest", stats({}, std::vector<double>{kNaN, 1, -kInf}), cv(0.34), -kInf},
      {"CvarSignedZeros", stats({}, std::vector<double>{0.0, -0.0, 3}), cv(0.3), -0.0},
  };
}

class StatisticsTest : public ::testing::TestWithParam<StatCase> {};

TEST_P(StatisticsTest, Value) {
  const StatCase& c = GetParam();
  expect_outcome(c.stat(c.solution), c.value, c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatisticsTest, ::testing::ValuesIn(stat_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// expect_outcome cannot see the sign of a zero, so the sign of the one-value tail -0.0 is checked
// here.
TEST(StatisticsTest, CvarOfNegativeZeroTailIsNegativeZero) {
  auto r = stats({}, std::vector<double>{-0.0, 5.0}).cvar(0.5);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(*r == 0.0 && std::signbit(*r));
}

TEST(StatisticsTest, HighestConstraintViolation) {
  Solution s;
  // Without constraint lists the call fails rather than returning no name.
  auto none = s.highest_constraint_violation();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "error during computation: constraints is not set.");
  s.constraints.insert("c1", {true, false, false});
  s.constraints.insert("c2", {false, true, true});
  // c1 has two false flags against c2's one and is named. A constraint whose flags are all true is
  // still named when it is the only one.
  EXPECT_EQ(*s.highest_constraint_violation(), std::optional<std::string>("c1"));
  Solution clean;
  clean.constraints.insert("only", {true, true});
  EXPECT_EQ(*clean.highest_constraint_violation(), std::optional<std::string>("only"));
}

// indices unset means best() returns none, while set but empty means a list that holds no sample.
struct BestCase {
  const char* name;
  std::vector<double> obj;
  std::vector<bool> feasible;
  Sense sense;
  std::optional<std::vector<std::size_t>> indices;
};

class BestTest : public ::testing::TestWithParam<BestCase> {};

TEST_P(BestTest, Indices) {
  const BestCase& c = GetParam();
  // No columns are needed, since best reads only obj_values, feasible and the sense.
  Solution s(c.sense);
  s.obj_values = c.obj;
  s.feasible = FlagList(c.feasible.begin(), c.feasible.end());
  auto best = s.best();
  ASSERT_EQ(best.has_value(), c.indices.has_value());
  if (!best) return;
  std::vector<std::size_t> got;
  for (const auto& v : *best) got.push_back(v.index());
  EXPECT_EQ(got, *c.indices);
}

using Idx = std::vector<std::size_t>;
constexpr double kUlpAbove1 = 1.0 + 0x1p-52;

INSTANTIATE_TEST_SUITE_P(
    Cases, BestTest,
    ::testing::Values(
        BestCase{"NearlyEqualMin", {1.0, kUlpAbove1, 0.5}, {true, true, false}, Sense::Min, Idx{0, 1}},
        BestCase{"NearlyEqualMax", {1.0, kUlpAbove1, 0.5}, {true, true, false}, Sense::Max, Idx{0, 1}},
        BestCase{"Min", {1.0, 2.0, 0.5}, {true, true, false}, Sense::Min, Idx{0}},
        BestCase{"Max", {1.0, 2.0, 0.5}, {true, true, false}, Sense::Max, Idx{1}},
        BestCase{"NoneFeasible", {1.0, 2.0}, {false, false}, Sense::Min, std::nullopt},
        BestCase{"ShorterFeasible", {3.0, 1.0}, {true}, Sense::Min, Idx{0}},
        BestCase{"NaNBestIsEmpty", {1.0, kNaN}, {true, true}, Sense::Max, Idx{}},
        BestCase{"NaNIgnoredForMin", {1.0, kNaN}, {true, true}, Sense::Min, Idx{0}},
        BestCase{"InfiniteBestOnlyMatchesItself", {-kInf, 2.0, -kInf}, {true, true, true}, Sense::Min,
                 Idx{0, 2}},
        BestCase{"InfiniteValueNeverNearFiniteBest", {1.0, kInf}, {true, true}, Sense::Min, Idx{0}},
        BestCase{"HugeValuesStillRelative", {1e300, 1e300 * kUlpAbove1, 1e299}, {true, true, true},
                 Sense::Max, Idx{0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// best needs both an objective list and feasible flags; with either one missing it returns none.
TEST(BestTest, NoneWithoutFeasibilityOrObjective) {
  Solution s;
  s.obj_values = std::vector<double>{1.0};
  EXPECT_FALSE(s.best().has_value());
  s.obj_values.reset();
  s.feasible = FlagList{true};
  EXPECT_FALSE(s.best().has_value());
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// CVaR against sorting the whole list. Integer values keep every sum exact,
// so the order of additions cannot matter; the shapes put many values into
// the selection's boundary bucket, spread them over many buckets, or mix
// signs and magnitudes.
struct CvarShape {
  const char* name;
  int size;
  std::int64_t lo;
  std::int64_t hi;
};

class CvarSelectionTest : public ::testing::TestWithParam<CvarShape> {};

TEST_P(CvarSelectionTest, MatchesSortedReference) {
  const CvarShape& shape = GetParam();
  // Seeding with the size keeps each shape's values the same from run to run.
  std::mt19937_64 gen(shape.size);
  std::uniform_int_distribution<std::int64_t> dist(shape.lo, shape.hi);
  std::vector<double> values(shape.size);
  for (auto& v : values) v = static_cast<double>(dist(gen));
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  Solution s;
  s.obj_values = values;
  for (double alpha : {1e-9, 0.01, 0.1, 0.25, 0.5, 0.77, 0.999, 1.0}) {
    // k is ceil(alpha * n): 777 values at alpha 0.01 give ceil(7.77) = 8, and Single gives 1 for
    // every alpha.
    auto k = static_cast<std::size_t>(std::ceil(alpha * values.size()));
    // Starting from -0.0 keeps a sum of negative zeros negative, whereas 0.0 + -0.0 would give
    // +0.0.
    double sum = -0.0;
    for (std::size_t i = 0; i < k; ++i) sum += sorted[i];
    // The reference multiplies the sum by 1/k rather than dividing by k, and the comparison is
    // exact.
    EXPECT_EQ(*s.cvar(alpha), (1.0 / static_cast<double>(k)) * sum) << alpha;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CvarSelectionTest,
                         ::testing::Values(CvarShape{"FewValues", 5000, -3, 3},
                                           CvarShape{"Wide", 20000, -1000000, 1000000},
                                           CvarShape{"Positive", 777, 1, 1 << 20},
                                           CvarShape{"Single", 1, -5, -5}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ov
