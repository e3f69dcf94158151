// Width-limited cells and the sample order: the examples of each cell kind,
// widths too small or very large for the value, the trim of fraction zeros,
// and the keys of the order with their fall-through on NaN.
#include "io/sol/cells.h"
#include "io/sol/sample_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../core/solution/solution_test_util.h"

namespace ov {
namespace {

using testing_util::Col;
using testing_util::make_solution;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(TableCells, IntegerAndCountCells) {
  struct Case {
    std::int64_t value;
    std::size_t width;
    const char* cell;
  };
  const Case cases[] = {
      {12345, 5, "12345"}, {123456, 5, "1.23456e5"}, {1000000, 5, "  1e6"},
      {-3, 5, "-3"},       {1200000, 5, "1.2e6"},    {100000, 5, "  1e5"},
      {-123456, 5, "-1.23456e5"}, {0, 1, "0"},       {10, 1, "1e1"},
      {std::numeric_limits<std::int64_t>::min(), 3, "-9.223372036854775808e18"},
  };
  for (const Case& c : cases) EXPECT_EQ(sol::int_cell(c.value, c.width), c.cell) << c.value;
  EXPECT_EQ(sol::count_cell(1000000, 5), "  1e6");
  EXPECT_EQ(sol::count_cell(std::numeric_limits<std::uint64_t>::max(), 5), "1.8446744073709551615e19");
  EXPECT_EQ(sol::count_cell(1000000, 70000), "1000000");  // fits: never padded
}

TEST(TableCells, RealCells) {
  struct Case {
    double value;
    std::size_t width;
    const char* cell;
  };
  const Case cases[] = {
      {1.5, 5, "1.5"},        {1.0, 5, "1.0"},         {0.25, 5, "0.25"},
      {-3.5, 5, "-3.5"},      {0.0000001, 5, "0.0"},   {9.99, 5, " 9.99"},
      {kNaN, 5, "  NaN"},     {kInf, 5, "  inf"},      {-kInf, 5, " -inf"},
      {123456.0, 5, "1.2e5"}, {-12345.0, 5, "-1.2e4"}, {0.1, 10, "0.1"},
      {1.0 / 3.0, 10, "0.33333333"}, {0.1, 8, "0.1"},  {1.0 / 3.0, 8, "0.333333"},
      {2.25, 5, "2.25"},      {100.0, 5, "100.0"},     {-2.0, 5, "-2.0"},
      {-0.0, 5, "-0.0"},      {12.5, 4, "12.5"},
      // Widths the print options allow but the fixed form cannot serve:
      // the precision stops at 0 and the cell overruns.
      {1.5, 1, "2e0"},        {123.0, 3, "1e2"},       {0.5, 2, "5e-1"},
      {7.0, 3, "7.0"},        {kNaN, 1, "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sol::real_cell(c.value, c.width), c.cell) << c.value << " in " << c.width;
  }
}

TEST(TableCells, RealCellOfAHugeWidthCostsOnlyItsPadding) {
  std::string cell = sol::real_cell(0.1, 100000);
  EXPECT_EQ(cell, "0.1000000000000000055511151231257827021181583404541015625");
  std::string nan = sol::real_cell(kNaN, 100000);
  EXPECT_EQ(nan.size(), 100000u);
  EXPECT_EQ(nan.substr(nan.size() - 4), " NaN");
  // 9.6 rounds to "10" with no decimals, so its full fixed text is one
  // narrower than the width and gets one blank in front.
  EXPECT_EQ(sol::real_cell(9.6, 5), " 9.6");
  EXPECT_EQ(sol::real_cell(9.6, 5000), " 9.5999999999999996447286321199499070644378662109375");
}

TEST(TableCells, TrimFractionZeros) {
  struct Case {
    std::string in;
    const char* out;
  };
  for (Case c : {Case{"2.500", "2.5"}, Case{"3.000", "3.0"}, Case{"  NaN", "  NaN"},
                 Case{"1.0e10", "1.0e10"}, Case{"100", "100"}, Case{" 0.10", " 0.1"}}) {
    sol::trim_fraction_zeros(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}

TEST(TableCells, TypedTexts) {
  EXPECT_EQ(sol::binary_text(1.0), "1");
  EXPECT_EQ(sol::binary_text(0.0), "0");
  EXPECT_EQ(sol::binary_text(0.5), "0");
  EXPECT_EQ(sol::binary_text(kNaN), "0");
  EXPECT_EQ(sol::spin_text(1.0), "1");
  EXPECT_EQ(sol::spin_text(-1.0), "-1");
  EXPECT_EQ(sol::spin_text(0.0), "-1");
  EXPECT_EQ(sol::integer_value(kNaN), 0);
  EXPECT_EQ(sol::integer_value(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(sol::integer_value(-1e300), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(sol::integer_value(-2.7), -2);
}

std::vector<std::size_t> order_of(const Solution& s) { return sol::sample_order(s); }

TEST(SampleOrder, KeysInTurn) {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0, 1}}}, {2, 1, 1});
  EXPECT_EQ(order_of(s), (std::vector<std::size_t>{0, 1, 2}));  // counts: 2 first, then ties
  s.obj_values = std::vector<double>{1.5, -2.0, 3.0};
  s.feasible = FlagList{true, true, false};
  EXPECT_EQ(order_of(s), (std::vector<std::size_t>{1, 0, 2}));
  s.feasible = FlagList{false, false, true};  // infeasible after feasible, whatever the value
  EXPECT_EQ(order_of(s), (std::vector<std::size_t>{2, 1, 0}));
  s.feasible.reset();
  s.sense = Sense::Max;
  EXPECT_EQ(order_of(s), (std::vector<std::size_t>{2, 0, 1}));
}

TEST(SampleOrder, NaNFallsThroughAndTiesKeepIndexOrder) {
  Solution s = make_solution({Col{"x", ColumnKind::Real, {0, 1, 2, 3}}}, {1, 1, 5, 1});
  s.obj_values = std::vector<double>{kNaN, kNaN, kNaN, kNaN};
  s.raw_energies = std::vector<double>{2.0, 1.0, 2.0, 1.0};
  EXPECT_EQ(order_of(s), (std::vector<std::size_t>{1, 3, 2, 0}));
  Solution empty;
  EXPECT_TRUE(order_of(empty).empty());
}

TEST(SampleOrder, LargeInputsSortStably) {
  // Above the insertion-sort limit: many ties on the objective value.
  std::vector<double> values(1000), obj(1000);
  std::vector<std::uint64_t> counts(1000, 1);
  for (std::size_t i = 0; i < 1000; ++i) {
    values[i] = static_cast<double>(i);
    obj[i] = static_cast<double>((i * 7919) % 13);
  }
  Solution s = make_solution({Col{"x", ColumnKind::Real, values}}, counts);
  s.obj_values = obj;
  std::vector<std::size_t> order = order_of(s);
  for (std::size_t i = 1; i < order.size(); ++i) {
    double a = obj[order[i - 1]], b = obj[order[i]];
    ASSERT_TRUE(a < b || (a == b && order[i - 1] < order[i])) << i;
  }
}

// An entry past a short list's end separates nothing, as NaN does; short
// counts are a broken invariant.
TEST(SampleOrder, ShortListsFallThroughShortCountsAreInternalFailures) {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0, 1}}}, {1, 1, 2});
  s.obj_values = std::vector<double>{2.0, 1.0};
  s.feasible = FlagList{true};
  EXPECT_EQ(order_of(s), (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_EQ(sol::gather_optional_by_order(std::vector<std::size_t>{2, 1}, s.obj_values),
            (std::vector<std::optional<double>>{std::nullopt, 1.0}));
  s.obj_values.reset();
  s.counts = {1};
  EXPECT_THROW(order_of(s), InternalFailure);
  EXPECT_THROW(sol::gather_by_order(std::vector<std::size_t>{0, 2}, s.counts), InternalFailure);
}

}  // namespace
}  // namespace ov
