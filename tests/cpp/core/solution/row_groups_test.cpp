#include "core/solution/row_groups.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "../simd/isa_cases.h"

namespace ov {
namespace {

// The reference: rows keyed by their values' texts in a plain map, NaN
// payloads all alike and -0.0 apart from 0.0.
RowGroups reference(const std::vector<std::vector<double>>& cols, std::size_t n) {
  RowGroups g;
  std::map<std::vector<std::uint64_t>, std::uint32_t> seen;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::uint64_t> key;
    for (const auto& c : cols) key.push_back(std::isnan(c[i]) ? 1 : std::bit_cast<std::uint64_t>(c[i]));
    auto [it, fresh] = seen.emplace(key, static_cast<std::uint32_t>(g.first.size()));
    if (fresh) g.first.push_back(i);
    g.group.push_back(it->second);
  }
  return g;
}

enum class Mix {
  Plain,    // 0.0, 1.0, 2.0, 3.0
  Special,  // 0.0, 1.0, NaNs of several payloads, -0.0
  Binary,   // 0.0 and 1.0 only
  // 0.0 and 1.0, except that past the first 20000 rows, a quarter of the
  // patterns hold a stray in one column: -0.0, then a NaN of varying payload,
  // then 2.0, then 0.5, each for 20000 rows (so some stretches hold -0.0 as
  // their only non-binary value).
  BinaryStrays,
  // As BinaryStrays, with the shape's `stray` as the only one: a row holding
  // -0.0 (or 0.5, whose bits lie within 1.0's) where an earlier row holds 0.0
  // must not pass for that row.
  BinaryOneStray,
};

struct Shape {
  const char* name;
  std::size_t rows;
  std::size_t columns;
  std::size_t distinct;  // rows are drawn from this many patterns
  Mix mix;
  double stray = 0.0;  // for BinaryOneStray
};

std::vector<std::vector<double>> make_columns(const Shape& s, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::vector<std::uint64_t> patterns(s.distinct);
  for (auto& p : patterns) p = gen();
  const double nans[] = {std::numeric_limits<double>::quiet_NaN(),
                         -std::numeric_limits<double>::quiet_NaN(),
                         std::bit_cast<double>(0x7FF0000000000123ull),
                         std::bit_cast<double>(0xFFF8000000000042ull)};
  std::vector<std::vector<double>> cols(s.columns, std::vector<double>(s.rows));
  bool strays = s.mix == Mix::BinaryStrays || s.mix == Mix::BinaryOneStray;
  bool binary = s.mix == Mix::Binary || strays;
  for (std::size_t i = 0; i < s.rows; ++i) {
    std::uint64_t p = patterns[gen() % s.distinct];
    for (std::size_t c = 0; c < s.columns; ++c) {
      unsigned bits = binary ? (p >> (c % 64)) & 1 : (p >> (2 * (c % 32))) & 3;
      double v = static_cast<double>(bits);
      if (s.mix == Mix::Special && bits == 2) v = nans[gen() % 4];  // same pattern, varying NaN
      if (s.mix == Mix::Special && bits == 3) v = -0.0;
      cols[c][i] = v;
    }
    if (strays && i >= 20000 && s.columns > 5 && (p >> 62) == 0) {
      double kinds[] = {-0.0, nans[gen() % 4], 2.0, 0.5};
      cols[5][i] = s.mix == Mix::BinaryStrays ? kinds[(i / 20000 - 1) % 4] : s.stray;
    }
  }
  return cols;
}

void expect_reference_groups(const Shape& shape, simd::Isa isa, std::uint64_t mask) {
  auto cols = make_columns(shape, 99);
  std::vector<const double*> ptrs;
  for (const auto& c : cols) ptrs.push_back(c.data());
  RowGroups expected = reference(cols, shape.rows);
  RowGroups got = group_equal_rows(ptrs, shape.rows, mask, isa);
  EXPECT_EQ(got.first, expected.first);
  EXPECT_EQ(got.group, expected.group);
}

const Shape kShapes[] = {{"Empty", 0, 3, 1, Mix::Plain},
                         {"OddTail", 4099, 5, 7, Mix::Special},
                         {"ManySuperBlocks", 40000, 3, 50, Mix::Special},
                         // About 25000 distinct rows of 64 columns: past the copy limit.
                         {"MostlyDistinct", 40000, 64, 40000, Mix::Plain},
                         {"Binary", 40001, 64, 300, Mix::Binary},
                         // Rows equal to earlier binary rows follow hashed ones.
                         {"BinaryStrays", 100000, 64, 300, Mix::BinaryStrays},
                         {"BinaryNegativeZeros", 40000, 64, 300, Mix::BinaryOneStray, -0.0},
                         {"BinaryHalves", 40000, 64, 300, Mix::BinaryOneStray, 0.5},
                         // Narrow enough for a table indexed by the packed bits.
                         {"NarrowBinary", 40000, 12, 3000, Mix::Binary},
                         {"NarrowBinaryStrays", 100000, 10, 300, Mix::BinaryStrays},
                         // Too wide to pack: every row is hashed.
                         {"WideBinary", 20000, 70, 300, Mix::Binary}};

std::string set_name(simd::Isa isa) { return simd::isa_case_name(isa, row_groups_form(isa)); }

class RowGroupsTest : public ::testing::TestWithParam<std::tuple<Shape, simd::Isa>> {};

TEST_P(RowGroupsTest, MatchesReference) {
  auto [shape, isa] = GetParam();
  OV_SKIP_UNLESS_RUNS(isa, row_groups_form(isa));
  expect_reference_groups(shape, isa, ~std::uint64_t{0});
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Shape, simd::Isa>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + set_name(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowGroupsTest,
                         ::testing::Combine(::testing::ValuesIn(kShapes), ::testing::ValuesIn(simd::kIsas)),
                         case_name);

// Wide rows: told apart by their leading columns alone, or equal there and
// apart (or not) only further on, or apart only in how a NaN or a zero is
// written further on.
class RowGroupsWide : public ::testing::TestWithParam<simd::Isa> {};

TEST_P(RowGroupsWide, LeadingColumnsDecideOnlyWhenTheyTellEveryRowApart) {
  const simd::Isa isa = GetParam();
  OV_SKIP_UNLESS_RUNS(isa, row_groups_form(isa));
  const std::size_t n = 300;
  const std::size_t width = 150;
  std::vector<std::vector<double>> apart(width, std::vector<double>(n, 0.0));
  std::vector<std::vector<double>> apart_later = apart;
  std::vector<std::vector<double>> nan_and_zero = apart;
  for (std::size_t i = 0; i < n; ++i) {
    apart[i % 64][i] = static_cast<double>(i + 1);  // distinct within the leading columns
    apart[120][i] = static_cast<double>(i % 7);    // and never needed
    apart_later[120][i] = static_cast<double>(i % 7);
    apart_later[149][i] = static_cast<double>(i % 3);
    nan_and_zero[10][i] = static_cast<double>(i % 150);  // half the rows repeat here
    // Rows i and i + 150 differ only in their NaN's sign, so they are equal,
    // except for 7 and 157, apart by the sign of a zero.
    nan_and_zero[130][i] = i < 150 ? std::numeric_limits<double>::quiet_NaN()
                                   : -std::numeric_limits<double>::quiet_NaN();
    nan_and_zero[131][i] = i == 157 ? -0.0 : 0.0;
  }
  for (const auto* cols : {&apart, &apart_later, &nan_and_zero}) {
    std::vector<const double*> ptrs;
    for (const auto& c : *cols) ptrs.push_back(c.data());
    RowGroups expected = reference(*cols, n);
    RowGroups got = group_equal_rows(ptrs, n, ~std::uint64_t{0}, isa);
    EXPECT_EQ(got.first, expected.first);
    EXPECT_EQ(got.group, expected.group);
  }
  // The early test reads only the leading columns and says "apart" only
  // when the full grouping would give every row its own group.
  auto early = [&](const std::vector<std::vector<double>>& cols, std::uint64_t mask) {
    std::vector<const double*> lead;
    for (std::size_t c = 0; c < kEarlyColumns; ++c) lead.push_back(cols[c].data());
    return rows_told_apart_early(lead, n, mask, isa);
  };
  EXPECT_TRUE(early(apart, ~std::uint64_t{0}));
  EXPECT_FALSE(early(apart, 0));
  EXPECT_FALSE(early(apart_later, ~std::uint64_t{0}));
  EXPECT_FALSE(early(nan_and_zero, ~std::uint64_t{0}));
  EXPECT_EQ(reference(apart, n).first.size(), n);
  EXPECT_EQ(reference(apart_later, n).first.size(), 21u);
  EXPECT_EQ(reference(nan_and_zero, n).first.size(), 151u);
}

INSTANTIATE_TEST_SUITE_P(Sets, RowGroupsWide, ::testing::ValuesIn(simd::kIsas),
                         [](const auto& info) { return set_name(info.param); });

// A zero hash mask makes every row collide: the exact path must give the
// same groups (it compares rows in full, so the shapes stay small).
class RowGroupsFallbackTest : public ::testing::TestWithParam<std::tuple<Shape, simd::Isa>> {};

TEST_P(RowGroupsFallbackTest, MatchesReference) {
  auto [shape, isa] = GetParam();
  OV_SKIP_UNLESS_RUNS(isa, row_groups_form(isa));
  expect_reference_groups(shape, isa, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowGroupsFallbackTest,
                         ::testing::Combine(::testing::Values(Shape{"OddTail", 4099, 5, 7, Mix::Special},
                                                              Shape{"Distinct", 300, 9, 300, Mix::Special},
                                                              Shape{"BinaryStrays", 24000, 64, 40, Mix::BinaryStrays}),
                                            ::testing::ValuesIn(simd::kIsas)),
                         case_name);

}  // namespace
}  // namespace ov
