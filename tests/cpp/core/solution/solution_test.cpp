/*
 * Tests Solution's column management, cloning, assignment and eq comparison. Columns are added by
 * kind or by Vtype and removed by name. A failed add changes nothing, and clones and assignments
 * get columns that share no storage with their source. eq is checked over a table of solution
 * pairs built with make_solution and small edits.
 */
#include "core/solution/solution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solution_test_util.h"

namespace ov {
namespace {

using testing_util::Col;
using testing_util::make_solution;
using K = ColumnKind;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SolutionColumnsTest, AddKeepsPositionOfExistingName) {
  Solution s;
  const std::vector<double> v = {1.0, 0.0};
  ASSERT_TRUE(s.add_binary_column("x", v).ok());
  ASSERT_TRUE(s.add_spin_column("y", std::vector<double>{1.0, -1.0}).ok());
  s.add_real_column("z", {0.5, 2.5});
  // Adding x again replaces it with an Integer column but keeps it in first position.
  ASSERT_TRUE(s.add_integer_column("x", std::vector<double>{3.0, 4.0}).ok());
  EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(s.samples.find("x")->kind(), K::Integer);
  auto removed = s.remove_var("y");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->kind(), K::Spin);
  EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"x", "z"}));
  // Removing a name that is already gone returns no column.
  EXPECT_FALSE(s.remove_var("y").has_value());
  std::vector<std::string> names = {"z", "q", "x"};
  // remove_vars gives one answer per requested name, in request order. q never existed, so its
  // slot is empty.
  auto many = s.remove_vars(names);
  ASSERT_EQ(many.size(), 3u);
  EXPECT_TRUE(many[0] && !many[1] && many[2]);
  EXPECT_TRUE(s.samples.empty());
}

TEST(SolutionColumnsTest, FailedAddLeavesSolutionUnchanged) {
  Solution s;
  ASSERT_TRUE(s.add_binary_column("x", std::vector<double>{1.0}).ok());
  Solution before = s.clone();
  // The Spin list holds 0.0, which Spin refuses, so the whole add fails. Unlike SampleColumn's
  // appends, which keep the accepted prefix, x keeps its Binary kind and values.
  Status bad = s.add_spin_column("x", std::vector<double>{1.0, 0.0});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "sample contains incompatible variable assignments");
  EXPECT_TRUE(s.eq(before));
  EXPECT_EQ(s.samples.find("x")->kind(), K::Binary);
  // An empty list never examines the tolerance.
  EXPECT_TRUE(s.add_binary_column("e", std::vector<double>{}, 5.0).ok());
}

TEST(SolutionColumnsTest, AddVarByVtype) {
  Solution s;
  const std::vector<double> v = {1.0, 1.0};
  ASSERT_TRUE(s.add_var("b", v, Vtype::Binary).ok());
  ASSERT_TRUE(s.add_var("s", v, Vtype::Spin).ok());
  ASSERT_TRUE(s.add_var("i", v, Vtype::Integer).ok());
  // Real accepts NaN and a tolerance of 5.0 without complaint.
  ASSERT_TRUE(s.add_var("r", std::vector<double>{0.5, kNaN}, Vtype::Real, 5.0).ok());
  // InvertedBinary reports success but adds no column named ~b.
  ASSERT_TRUE(s.add_var("~b", v, Vtype::InvertedBinary).ok());
  EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"b", "s", "i", "r"}));
  std::vector<K> kinds;
  for (const auto& e : s.samples) kinds.push_back(e.value.kind());
  EXPECT_EQ(kinds, (std::vector<K>{K::Binary, K::Spin, K::Integer, K::Real}));
  s.add_empty_spin_column("e");
  EXPECT_EQ(s.samples.find("e")->kind(), K::Spin);
  EXPECT_THROW(solution::not_yet_implemented(), InternalFailure);
}

// After clone, edits to the source's samples, constraints and objective values do not reach the
// copy.
TEST(SolutionCloneTest, CopySharesNothing) {
  Solution s = make_solution({{"x", K::Binary, {0, 1}}});
  s.constraints.insert("c", {true, false});
  s.obj_values = std::vector<double>{1.0, 2.0};
  Solution c = s.clone();
  s.samples.find("x")->mutable_values()[0] = 1.0;
  s.constraints.find("c")->at(0) = false;
  (*s.obj_values)[0] = 5.0;
  EXPECT_EQ(c.samples.find("x")->values()[0], 0.0);
  EXPECT_TRUE(c.constraints.find("c")->at(0));
  EXPECT_EQ((*c.obj_values)[0], 1.0);
}

// Copies and drops walk the columns fetching ahead; wider than that
// distance, every assignment still leaves whole, findable, independent columns.
TEST(SolutionCloneTest, AssignmentsKeepEveryColumn) {
  Solution wide;
  for (int k = 0; k < 20; ++k) wide.add_real_column("v" + std::to_string(k), {double(k)});
  Solution narrow = make_solution({{"x", K::Binary, {1}}});
  auto expect_wide = [](const Solution& s) {
    ASSERT_EQ(s.samples.size(), 20u);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(s.samples.find("v" + std::to_string(k))->values()[0], double(k));
    EXPECT_EQ(s.samples.find("x"), nullptr);
  };
  narrow = wide;
  expect_wide(narrow);
  narrow.samples.find("v3")->mutable_values()[0] = -1.0;
  expect_wide(wide);
  const Solution& self = wide;
  // Self-assignment through a const reference must leave all twenty columns intact.
  wide = self;
  expect_wide(wide);
  Solution moved = make_solution({{"y", K::Spin, {1}}});
  moved = std::move(wide);
  expect_wide(moved);
}

struct EqCase {
  const char* name;
  Solution left;
  Solution right;
  bool equal;
};

// Takes the solution by value, so each case edits its own copy and the argument is left untouched.
Solution with(Solution s, void (*edit)(Solution&)) {
  edit(s);
  return s;
}

std::vector<EqCase> eq_cases() {
  // base stores -0.0 in y where swapped stores 0.0, and they still compare equal, so column values
  // are compared with == and not by bits.
  Solution base = make_solution({{"x", K::Binary, {0, 1}}, {"y", K::Real, {0.5, -0.0}}});
  Solution swapped = make_solution({{"y", K::Real, {0.5, 0.0}}, {"x", K::Binary, {0, 1}}});
  // eq is one-sided for constraint flags: flags present only on the right are ignored, while flags
  // present only on the left make it false. A NaN value makes two solutions unequal, and an absent
  // feasible list equals an empty one.
  return {
      {"ColumnOrderIgnored", base, swapped, true},
      {"FeasibleAbsentEqualsEmpty",
       with(make_solution({}), [](Solution& s) { s.feasible.reset(); }),
       with(make_solution({}), [](Solution& s) { s.feasible = FlagList{}; }), true},
      {"FlagsOneSided", base, with(base, [](Solution& s) { s.constraints.insert("c", {true, true}); }),
       true},
      {"FlagsOneSidedReverse", with(base, [](Solution& s) { s.constraints.insert("c", {true, true}); }),
       base, false},
      {"BoundsFlagsDiffer",
       with(base, [](Solution& s) { s.variable_bounds.insert("x", {true, false}); }),
       with(base, [](Solution& s) { s.variable_bounds.insert("x", {true, true}); }), false},
      {"KindDiffers", make_solution({{"x", K::Binary, {1}}}), make_solution({{"x", K::Integer, {1}}}),
       false},
      {"NaNNeverEqual", make_solution({{"x", K::Real, {kNaN}}}), make_solution({{"x", K::Real, {kNaN}}}),
       false},
      {"ExtraColumn", base, with(base, [](Solution& s) { s.add_real_column("z", {1, 1}); }), false},
      {"SenseDiffers", base, with(base, [](Solution& s) { s.sense = Sense::Max; }), false},
      {"CountsDiffer", base, with(base, [](Solution& s) { s.counts[1] = 2; }), false},
      {"EnergiesPresence", base, with(base, [](Solution& s) { s.raw_energies = std::vector<double>{1, 2}; }),
       false},
      {"ObjValuesEqual", with(base, [](Solution& s) { s.obj_values = std::vector<double>{1, 2}; }),
       with(base, [](Solution& s) { s.obj_values = std::vector<double>{1, 2}; }), true},
      {"TimingDiffers", with(base, [](Solution& s) { s.timing = Timing{{1, 0}, {2, 0}, 1.5}; }),
       with(base, [](Solution& s) { s.timing = Timing{{1, 0}, {2, 0}, std::nullopt}; }), false},
  };
}

class SolutionEqTest : public ::testing::TestWithParam<EqCase> {};

TEST_P(SolutionEqTest, Eq) { EXPECT_EQ(GetParam().left.eq(GetParam().right), GetParam().equal); }

INSTANTIATE_TEST_SUITE_P(Cases, SolutionEqTest, ::testing::ValuesIn(eq_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ov
