/*
 * These tests cover the Solution operations that change or combine rows: aggregate folds equal
 * samples into their first occurrence and sums their counts, from_many concatenates several
 * solutions and then folds them, filter keeps masked samples, and single_sample cuts one out. Each
 * aggregation test runs twice through detail::aggregate_with_hash_mask: once with every hash bit
 * kept, and once with mask 0, which forces every row onto the exact comparison path. The side
 * lists (energies, objective values, feasibility, constraint and bound flags) follow the samples
 * they belong to. Lists whose length differs from the sample count are folded or cut only as far
 * as they reach, or are dropped or refused when merging. The failure tests also check that the
 * input is left unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/solution/solution.h"
#include "solution_test_util.h"

namespace ov {
namespace {

using testing_util::make_solution;
using testing_util::names_of;
using K = ColumnKind;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies a column into a vector so EXPECT_EQ can compare it. The name must exist, because the
// result of find is dereferenced without a check.
std::vector<double> column(const Solution& s, const char* name) {
  const ValueList& values = s.samples.find(name)->values();
  return {values.begin(), values.end()};
}

// Aggregation gives the same result on its fast path and on the exact
// fallback that every hash collision takes (mask 0: all rows collide).
class AggregateTest : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  // The test parameter is the hash mask, so every TEST_P that calls this helper checks both the
  // fast path and the exact path.
  void aggregate(Solution& s) { ASSERT_TRUE(detail::aggregate_with_hash_mask(s, GetParam()).ok()); }
};

TEST_P(AggregateTest, FoldsIntoFirstOccurrence) {
  // Rows 0 and 2 are equal (x=0, y=1), so they fold into row 0 with count 2+5=7, and row 1 stays
  // with count 1.
  Solution s = make_solution({{"x", K::Binary, {0, 1, 0}}, {"y", K::Binary, {1, 0, 1}}}, {2, 1, 5});
  // Every side list keeps the entries of the first occurrence: energy −1 rather than −7, and row
  // 0's feasibility and flags.
  s.raw_energies = std::vector<double>{-1, 0, -7};
  s.feasible = FlagList{true, false, false};
  s.constraints.insert("c", {true, true, false});
  s.variable_bounds.insert("x", {false, true, true});
  aggregate(s);
  EXPECT_EQ(column(s, "x"), (std::vector<double>{0, 1}));
  EXPECT_EQ(column(s, "y"), (std::vector<double>{1, 0}));
  EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{7, 1}));
  EXPECT_EQ(*s.raw_energies, (std::vector<double>{-1, 0}));
  EXPECT_EQ(*s.feasible, (FlagList{true, false}));
  EXPECT_EQ(*s.constraints.find("c"), (FlagList{true, true}));
  EXPECT_EQ(*s.variable_bounds.find("x"), (FlagList{false, true}));
  // obj_values was never set, so it is still absent after folding.
  EXPECT_FALSE(s.obj_values.has_value());
}

TEST_P(AggregateTest, NaNsFoldSignedZerosDoNot) {
  // NaN and −NaN fold together even though their bits differ (counts 1+2=3). 0.0 and −0.0 compare
  // equal but stay apart: the two 0.0 rows give 3+5=8, and −0.0 keeps its count of 4.
  Solution s = make_solution({{"r", K::Real, {kNaN, -kNaN, 0.0, -0.0, 0.0}}}, {1, 2, 3, 4, 5});
  aggregate(s);
  ASSERT_EQ(s.counts, (std::vector<std::uint64_t>{3, 8, 4}));
  auto v = column(s, "r");
  EXPECT_TRUE(std::isnan(v[0]));
  EXPECT_FALSE(std::signbit(v[1]));
  EXPECT_TRUE(std::signbit(v[2]));
}

TEST_P(AggregateTest, ManyRowsKeepFirstOccurrenceOrder) {
  // 600 rows over 3 columns cycling through 7 distinct rows.
  std::vector<double> a, b, c;
  // Row i holds pattern i % 7, and pattern 3 has a NaN in c, so NaN rows must fold too. Since 600
  // = 7·85 + 5, patterns 0 to 4 occur 86 times and patterns 5 and 6 occur 85 times, which is why
  // counts[0] is 86.
  for (int i = 0; i < 600; ++i) {
    a.push_back(i % 7 % 2);
    b.push_back(i % 7 / 2);
    c.push_back(i % 7 == 3 ? kNaN : 0.5);
  }
  Solution s = make_solution({{"a", K::Binary, a}, {"b", K::Integer, b}, {"c", K::Real, c}});
  aggregate(s);
  ASSERT_EQ(s.num_samples(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(column(s, "a")[i], i % 2);
    EXPECT_EQ(column(s, "b")[i], i / 2);
  }
  EXPECT_EQ(s.total_count(), 600u);
  EXPECT_EQ(s.counts[0], 86u);
}

// A mask of all ones keeps the whole hash. A mask of 0 makes every row collide, so equality is
// decided only by the exact fallback.
INSTANTIATE_TEST_SUITE_P(Paths, AggregateTest, ::testing::Values(~std::uint64_t{0}, std::uint64_t{0}));

// Wider than the leading columns that may settle it early: rows apart
// there stay as they are; rows equal there fold by the later columns.
TEST_P(AggregateTest, WideSolutionsFoldByEveryColumn) {
  // When apart_early is true, columns 3 and 5 make all four rows distinct long before column 70.
  // Otherwise the rows differ only in column 70 (1,0,1,0), so rows 0 and 2 fold to 1+3=4, and rows
  // 1 and 3 fold to 2+4=6.
  for (bool apart_early : {true, false}) {
    SCOPED_TRACE(apart_early);
    Solution s;
    for (int c = 0; c < 80; ++c) {
      std::vector<double> values(4, 0.0);
      if (apart_early && c == 3) values = {0, 1, 0, 1};
      if (apart_early && c == 5) values = {0, 0, 1, 1};
      if (c == 70) values = {1, 0, 1, 0};
      s.add_real_column("v" + std::to_string(c), ValueList(values.begin(), values.end()));
    }
    s.counts = {1, 2, 3, 4};
    aggregate(s);
    if (apart_early) {
      EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    } else {
      EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{4, 6}));
      // The folded column keeps its first occurrences' values: row 0's 1, then row 1's 0.
      EXPECT_EQ(column(s, "v70"), (std::vector<double>{1, 0}));
    }
  }
}

// A copy, whose lists its source shares, folds as the source does, and the
// source keeps every row.
TEST_P(AggregateTest, CopiesFoldAsTheirSourceAndLeaveIt) {
  const Solution source = make_solution(
      {{"x", K::Binary, {0, 1, 0, 1, 0}}, {"s", K::Spin, {1, -1, 1, -1, -1}}, {"r", K::Real, {0.5, 2, 0.5, 2, 0.5}}},
      {1, 2, 3, 4, 5});
  // clone shares its lists with source, so aggregating the copy must not change source. The
  // separately built own solution gives the expected result.
  Solution copy = source.clone();
  Solution own = make_solution(
      {{"x", K::Binary, {0, 1, 0, 1, 0}}, {"s", K::Spin, {1, -1, 1, -1, -1}}, {"r", K::Real, {0.5, 2, 0.5, 2, 0.5}}},
      {1, 2, 3, 4, 5});
  aggregate(copy);
  aggregate(own);
  EXPECT_TRUE(copy.eq(own));
  EXPECT_EQ(column(copy, "s"), (std::vector<double>{1, -1, -1}));
  // Rows 0 and 2 are (0, 1, 0.5) and give 1+3=4; rows 1 and 3 are (1, −1, 2) and give 2+4=6. Row 4
  // differs from row 0 only in s, so it keeps its 5.
  EXPECT_EQ(copy.counts, (std::vector<std::uint64_t>{4, 6, 5}));
  EXPECT_EQ(column(source, "r"), (std::vector<double>{0.5, 2, 0.5, 2, 0.5}));
  EXPECT_EQ(source.num_samples(), 5u);
}

// With no columns there is nothing to compare, and aggregation leaves all three counts as they
// were instead of folding them into one.
TEST(AggregateEdgeTest, NoColumnsNoChange) {
  Solution s;
  s.counts = {1, 2, 3};
  ASSERT_TRUE(s.aggregate().ok());
  EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{1, 2, 3}));
}

// Lists of another length than the samples (the setters and the
// constructor's feasibility take any length) lose what they hold of the
// folded samples, and nothing is read past their end.
TEST_P(AggregateTest, ListsOfOtherLengthsFoldAsFarAsTheyReach) {
  // x folds to two samples: x=1 gets 1+3=4, and x=0 gets 2+4=6. Each list keeps entries only for
  // surviving rows 0 and 1 where it has them. The five-entry energy list also keeps its entry past
  // the last sample, giving {1,2,5}.
  Solution s = make_solution({{"x", K::Binary, {1, 0, 1, 0}}}, {1, 2, 3, 4});
  s.feasible = FlagList{true};
  s.obj_values = std::vector<double>{1, 2, 3};
  s.raw_energies = std::vector<double>{1, 2, 3, 4, 5};
  s.constraints.insert("c", FlagList{});
  s.variable_bounds.insert("x", FlagList{true, false, true});
  aggregate(s);
  EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{4, 6}));
  EXPECT_EQ(*s.feasible, (FlagList{true}));
  EXPECT_EQ(*s.obj_values, (std::vector<double>{1, 2}));
  EXPECT_EQ(*s.raw_energies, (std::vector<double>{1, 2, 5}));
  EXPECT_EQ(*s.constraints.find("c"), FlagList{});
  EXPECT_EQ(*s.variable_bounds.find("x"), (FlagList{true, false}));
}

// Counts shorter than the samples throw InternalFailure. obj_values and the sample count are
// checked afterwards to show the check runs before anything is changed.
TEST(AggregateEdgeTest, ShortCountsAreInternalFailureBeforeAnyChange) {
  Solution s = make_solution({{"x", K::Binary, {1, 1}}});
  s.counts = {1};
  s.obj_values = std::vector<double>{1.0, 2.0};
  EXPECT_THROW((void)s.aggregate(), InternalFailure);
  EXPECT_EQ(*s.obj_values, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(s.num_samples(), 2u);
}

TEST_P(AggregateTest, CountSumBeyond64BitsIsAnErrorAndChangesNothing) {
  Solution s = make_solution({{"x", K::Binary, {1, 0, 1}}});
  // Rows 0 and 2 fold, and (2^64−2)+2 does not fit in 64 bits. With 2^64−3, the sum is exactly
  // 2^64−1 and is accepted.
  s.counts = {~std::uint64_t{0} - 1, 5, 2};
  Status st = detail::aggregate_with_hash_mask(s, GetParam());
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), ErrorKind::Computation);
  EXPECT_EQ(st.error().payload(), "the counts of equal samples add up to more than 18446744073709551615");
  EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{~std::uint64_t{0} - 1, 5, 2}));
  EXPECT_EQ(s.num_samples(), 3u);
  s.counts = {~std::uint64_t{0} - 2, 5, 2};
  ASSERT_TRUE(detail::aggregate_with_hash_mask(s, GetParam()).ok());
  EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{~std::uint64_t{0}, 5}));
}

// Turns a braced list of pointers into the vector that from_many takes.
std::vector<const Solution*> ptrs(std::initializer_list<const Solution*> l) { return l; }

TEST(FromManyTest, EmptyAndSingle) {
  // from_many with no solutions gives an empty solution with sense Min. A single solution is still
  // folded: both of its rows are x=1, so the counts sum to 1+2=3.
  auto empty = Solution::from_many({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->eq(Solution(Sense::Min)));
  Solution one = make_solution({{"x", K::Binary, {1, 1}}}, {1, 2}, Sense::Max);
  auto single = Solution::from_many(ptrs({&one}));
  ASSERT_TRUE(single.ok());
  EXPECT_EQ(single->counts, (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(single->sense, Sense::Max);
}

// The result takes the first solution's column order (x, y), even though b lists y first. Lists
// that both solutions hold are concatenated in order.
TEST(FromManyTest, ConcatenatesInFirstColumnOrder) {
  Solution a = make_solution({{"x", K::Binary, {0, 1}}, {"y", K::Integer, {5, 6}}});
  Solution b = make_solution({{"y", K::Integer, {7}}, {"x", K::Binary, {0}}}, {4});
  a.raw_energies = std::vector<double>{1, 2};
  b.raw_energies = std::vector<double>{3};
  a.obj_values = std::vector<double>{1, 2};
  a.feasible = FlagList{true, true};
  b.feasible = FlagList{false};
  auto r = Solution::from_many(ptrs({&a, &b}));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->variable_names(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(column(*r, "y"), (std::vector<double>{5, 6, 7}));
  EXPECT_EQ(r->counts, (std::vector<std::uint64_t>{1, 1, 4}));
  EXPECT_EQ(*r->raw_energies, (std::vector<double>{1, 2, 3}));
  EXPECT_FALSE(r->obj_values.has_value());  // only the first had them
  EXPECT_EQ(*r->feasible, (FlagList{true, true, false}));
  // Inputs are untouched.
  EXPECT_EQ(a.counts.size(), 2u);
}

// A constraint name survives only if every solution has it: "first" is only in a, and "later" is
// missing from a. The bounds of x exist only in a, so they are dropped.
TEST(FromManyTest, KeepsOnlyFlagNamesEverySolutionHas) {
  Solution a = make_solution({{"x", K::Binary, {0, 1}}});
  Solution b = make_solution({{"x", K::Binary, {1}}});
  Solution c = make_solution({{"x", K::Binary, {0}}});
  a.constraints.insert("both", {true, false});
  a.constraints.insert("first", {true, true});
  b.constraints.insert("both", {false});
  b.constraints.insert("later", {true});
  c.constraints.insert("both", {true});
  c.constraints.insert("later", {false});
  a.variable_bounds.insert("x", {true, true});
  auto r = Solution::from_many(ptrs({&a, &b, &c}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(names_of(r->constraints), (std::vector<std::string>{"both"}));
  EXPECT_TRUE(r->variable_bounds.empty());
  // After folding sample 3 into sample 0, the kept list still matches the samples.
  EXPECT_EQ(r->num_samples(), 2u);
  // The flags kept are those of a's two rows, because those are the first occurrences.
  EXPECT_EQ(*r->constraints.find("both"), (FlagList{true, false}));
}

// The third field adds up: 1.5 + 2.0 = 3.5. When b lacks it, a's 1.5 stands. When either solution
// has no timing at all, the result has none, in either order.
TEST(FromManyTest, TimingRules) {
  Solution a = make_solution({{"x", K::Binary, {0}}});
  Solution b = make_solution({{"x", K::Binary, {1}}});
  a.timing = Timing{{10, 5}, {20, 0}, 1.5};
  b.timing = Timing{{10, 2}, {20, 7}, 2.0};
  auto r = Solution::from_many(ptrs({&a, &b}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r->timing, (Timing{{10, 2}, {20, 7}, 3.5}));
  b.timing->qpu.reset();
  EXPECT_EQ(Solution::from_many(ptrs({&a, &b}))->timing->qpu, 1.5);
  b.timing.reset();
  EXPECT_FALSE(Solution::from_many(ptrs({&a, &b}))->timing.has_value());
  EXPECT_FALSE(Solution::from_many(ptrs({&b, &a}))->timing.has_value());
}

// Lists of another length than the samples are concatenated only where the
// other side lacks them (and then dropped); for evaluation, the lists it
// replaces are not merged at all.
TEST(FromManyTest, ListsOfAnotherLengthAreDroppedUnlessBothHoldThem) {
  // a has one objective entry for two samples, and b has an empty energy list for one sample.
  // Since the other side lacks each of these lists, both are dropped, as is a's short constraint
  // list.
  Solution a = make_solution({{"x", K::Binary, {0, 1}}});
  Solution b = make_solution({{"x", K::Binary, {1}}});
  a.obj_values = std::vector<double>{1};
  b.raw_energies = std::vector<double>{};
  a.constraints.insert("c", FlagList{true});
  auto r = Solution::from_many(ptrs({&a, &b}));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(r->obj_values || r->raw_energies);
  EXPECT_TRUE(r->constraints.empty());
  b.obj_values = std::vector<double>{2, 3};
  b.feasible = FlagList{};
  a.feasible = FlagList{true, false, true};
  b.constraints.insert("c", FlagList{});
  // With evaluated_after set, the objective values, feasibility and constraints are not merged at
  // all, so their mismatched lengths cause no failure. b's x=1 folds into a's row 1.
  auto evaluated = Solution::from_many(ptrs({&a, &b}), /*evaluated_after=*/true);
  ASSERT_TRUE(evaluated.ok()) << evaluated.error().message();
  EXPECT_FALSE(evaluated->obj_values || evaluated->feasible);
  EXPECT_TRUE(evaluated->constraints.empty());
  EXPECT_EQ(column(*evaluated, "x"), (std::vector<double>{0, 1}));
}

// Takes the solution by value so that a make_solution temporary can be passed in, and returns it
// with the objective list set.
Solution with_obj(Solution s, std::vector<double> obj) {
  s.obj_values = std::move(obj);
  return s;
}

// Like with_obj, but sets the flags of constraint "c".
Solution with_flags(Solution s, FlagList flags) {
  s.constraints.insert("c", std::move(flags));
  return s;
}

struct MergeErrorCase {
  const char* name;
  Solution a;
  Solution b;
  const char* error;
};

class FromManyErrorTest : public ::testing::TestWithParam<MergeErrorCase> {};

// Only the message is compared. The kind-mismatch case names the later solution's kind, spin. When
// both solutions hold a list, a wrong length is refused rather than dropped.
TEST_P(FromManyErrorTest, Fails) {
  auto r = Solution::from_many(ptrs({&GetParam().a, &GetParam().b}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FromManyErrorTest,
    ::testing::Values(
        MergeErrorCase{"Sense", make_solution({{"x", K::Binary, {0}}}),
                       make_solution({{"x", K::Binary, {0}}}, {}, Sense::Max),
                       "unsupported operation: solutions with different sense cannot be merged."},
        MergeErrorCase{"Variables", make_solution({{"x", K::Binary, {0}}}),
                       make_solution({{"x", K::Binary, {0}}, {"z", K::Binary, {0}}}),
                       "unsupported operation: solutions with different variables cannot be merged."},
        MergeErrorCase{"Kind", make_solution({{"x", K::Binary, {0}}}), make_solution({{"x", K::Spin, {1}}}),
                       "invalid data type: spin"},
        MergeErrorCase{"ShortListOfTheFirst", with_obj(make_solution({{"x", K::Binary, {0, 1}}}), {1}),
                       with_obj(make_solution({{"x", K::Binary, {0}}}), {2}),
                       "unsupported operation: obj_values has 1 entries for 2 samples; "
                       "solutions are merged only with one entry per sample"},
        MergeErrorCase{"ShortFlagsOfTheLater", with_flags(make_solution({{"x", K::Binary, {0}}}), {true}),
                       with_flags(make_solution({{"x", K::Binary, {0, 1}}}), {true}),
                       "unsupported operation: flags of 'c' have 1 entries for 2 samples; "
                       "solutions are merged only with one entry per sample"}),
    [](const auto& info) { return std::string(info.param.name); });

// A solution merged with itself: the first's lists, shared with its copy,
// are copied before the second's values are appended, and stay as they were.
TEST(FromManyTest, MergesASolutionWithItself) {
  // Merged with itself, a gives six rows with two distinct values. (0, −3) gets 1+1=2, and (1, 4)
  // gets 2+3+2+3=10. The source keeps its three rows and counts.
  const Solution a = make_solution({{"x", K::Binary, {0, 1, 1}}, {"i", K::Integer, {-3, 4, 4}}}, {1, 2, 3});
  auto r = Solution::from_many(ptrs({&a, &a}));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(column(*r, "i"), (std::vector<double>{-3, 4}));
  EXPECT_EQ(r->counts, (std::vector<std::uint64_t>{2, 10}));
  EXPECT_EQ(column(a, "i"), (std::vector<double>{-3, 4, 4}));
  EXPECT_EQ(a.counts, (std::vector<std::uint64_t>{1, 2, 3}));
}

// A stored value outside its kind's range is an internal failure, read
// before a kind mismatch is reported.
TEST(FromManyTest, StoredValueOutOfRangeIsInternalFailure) {
  // The value 300 is outside both the binary and the spin range. It throws for both kinds,
  // including spin, where a mismatch with a's binary x would otherwise be reported.
  const Solution a = make_solution({{"x", K::Binary, {0, 1}}});
  for (ColumnKind kind : {K::Binary, K::Spin}) {
    Solution b = make_solution({{"x", kind, {1, 1}}});
    b.samples.find("x")->mutable_values()[1] = 300.0;
    EXPECT_THROW((void)Solution::from_many(ptrs({&a, &b})), InternalFailure);
  }
}

// Rows 0 and 2 both have x=1 but are kept apart with counts {1,3}, because filter does not fold.
// Sense, timing and side lists are carried over. A mask shorter than the samples is an error, and
// an empty solution with an empty mask succeeds.
TEST(FilterTest, KeepsMaskedSamplesWithoutFolding) {
  Solution s = make_solution({{"x", K::Binary, {1, 0, 1}}}, {1, 2, 3}, Sense::Max);
  s.raw_energies = std::vector<double>{-1, -2, -3};
  s.constraints.insert("c", {true, false, false});
  s.timing = Timing{{1, 0}, {2, 0}, std::nullopt};
  const bool mask[] = {true, false, true};
  auto r = s.filter(mask);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(column(*r, "x"), (std::vector<double>{1, 1}));
  EXPECT_EQ(r->counts, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(*r->raw_energies, (std::vector<double>{-1, -3}));
  EXPECT_EQ(*r->constraints.find("c"), (FlagList{true, false}));
  EXPECT_EQ(r->sense, Sense::Max);
  EXPECT_TRUE(r->timing.has_value());
  EXPECT_EQ(s.num_samples(), 3u);
  const bool short_mask[] = {true, false};
  EXPECT_EQ(s.filter(short_mask).error().message(),
            "error during computation: The mask's length does not match the number of samples");
  EXPECT_TRUE(Solution().filter({}).ok());
}

// The setters take lists of any length: a short list keeps the masked
// entries it holds and takes room for those alone.
TEST(FilterTest, ShortListsKeepTheMaskedEntriesTheyHold) {
  // The mask keeps rows 0, 2 and 3. The three-entry energy list holds only rows 0 and 2, giving
  // {−1,−3} and a capacity of 2. Feasibility holds only row 0, giving {false}.
  Solution s = make_solution({{"x", K::Real, {0.5, 1.5, 2.5, 3.5}}}, {1, 2, 3, 4});
  s.raw_energies = std::vector<double>{-1, -2, -3};
  s.obj_values = std::vector<double>{};
  s.feasible = FlagList{false, true};
  s.constraints.insert("c", {true});
  const bool mask[] = {true, false, true, true};
  auto r = s.filter(mask);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(column(*r, "x"), (std::vector<double>{0.5, 2.5, 3.5}));
  EXPECT_EQ(r->counts, (std::vector<std::uint64_t>{1, 3, 4}));
  EXPECT_EQ(*r->raw_energies, (std::vector<double>{-1, -3}));
  EXPECT_EQ(r->raw_energies->capacity(), 2u);
  EXPECT_TRUE(r->obj_values->empty());
  EXPECT_EQ(*r->feasible, (FlagList{false}));
  EXPECT_EQ(*r->constraints.find("c"), (FlagList{true}));
}

TEST(SingleSampleTest, CutsOneSample) {
  Solution s = make_solution({{"x", K::Binary, {1, 0}}, {"r", K::Real, {0.5, 1.5}}}, {4, 5});
  s.obj_values = std::vector<double>{7, 8};
  s.feasible = FlagList{false, true};
  s.variable_bounds.insert("x", {true, false});
  // The cut keeps every column in its order, along with count 5 and entry 1 of each list. Index 2
  // is past the two samples and throws.
  Solution one = s.single_sample(1);
  EXPECT_EQ(one.variable_names(), (std::vector<std::string>{"x", "r"}));
  EXPECT_EQ(column(one, "r"), (std::vector<double>{1.5}));
  EXPECT_EQ(one.counts, (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(*one.obj_values, (std::vector<double>{8}));
  EXPECT_EQ(*one.feasible, (FlagList{true}));
  EXPECT_EQ(*one.variable_bounds.find("x"), (FlagList{false}));
  EXPECT_THROW((void)s.single_sample(2), InternalFailure);
  // Lists a setter left short do not reach sample 1: absent, not read past.
  s.obj_values = std::vector<double>{7};
  s.feasible = FlagList{};
  s.variable_bounds.insert("r", FlagList{true});
  Solution cut = s.single_sample(1);
  EXPECT_FALSE(cut.obj_values || cut.feasible);
  // r's one-entry bound list does not reach sample 1, so only x's list remains.
  EXPECT_EQ(names_of(cut.variable_bounds), (std::vector<std::string>{"x"}));
  // Sample 0 lies within the one-entry objective list, so its value is kept.
  EXPECT_EQ(*s.single_sample(0).obj_values, (std::vector<double>{7}));
}

}  // namespace
}  // namespace ov
