#include "core/solution/row_groups.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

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

struct Shape {
  const char* name;
  std::size_t rows;
  std::size_t columns;
  std::size_t distinct;  // rows are drawn from this many patterns
  bool special;          // mix in NaNs of several payloads and signed zeros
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
  for (std::size_t i = 0; i < s.rows; ++i) {
    std::uint64_t p = patterns[gen() % s.distinct];
    for (std::size_t c = 0; c < s.columns; ++c) {
      unsigned bits = (p >> (2 * (c % 32))) & 3;
      double v = static_cast<double>(bits);
      if (s.special && bits == 2) v = nans[gen() % 4];  // same pattern, varying NaN
      if (s.special && bits == 3) v = -0.0;
      cols[c][i] = v;
    }
  }
  return cols;
}

void expect_reference_groups(const Shape& shape, RowKernel kernel, std::uint64_t mask) {
  auto cols = make_columns(shape, 99);
  std::vector<const double*> ptrs;
  for (const auto& c : cols) ptrs.push_back(c.data());
  RowGroups expected = reference(cols, shape.rows);
  RowGroups got = group_equal_rows(ptrs, shape.rows, mask, kernel);
  EXPECT_EQ(got.first, expected.first);
  EXPECT_EQ(got.group, expected.group);
}

const Shape kShapes[] = {{"Empty", 0, 3, 1, false},
                         {"OddTail", 4099, 5, 7, true},
                         {"ManySuperBlocks", 40000, 3, 50, true},
                         // About 25000 distinct rows of 64 columns: past the copy limit.
                         {"MostlyDistinct", 40000, 64, 40000, false}};

class RowGroupsTest : public ::testing::TestWithParam<std::tuple<Shape, RowKernel>> {};

TEST_P(RowGroupsTest, MatchesReference) {
  auto [shape, kernel] = GetParam();
  if (kernel == RowKernel::Avx512 && best_row_kernel() != RowKernel::Avx512) GTEST_SKIP();
  if (kernel == RowKernel::Avx2 && best_row_kernel() == RowKernel::Scalar) GTEST_SKIP();
  expect_reference_groups(shape, kernel, ~std::uint64_t{0});
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Shape, RowKernel>>& info) {
  static const char* const kKernels[] = {"Scalar", "Avx2", "Avx512"};
  return std::string(std::get<0>(info.param).name) + "_" +
         kKernels[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowGroupsTest,
                         ::testing::Combine(::testing::ValuesIn(kShapes),
                                            ::testing::Values(RowKernel::Scalar, RowKernel::Avx2,
                                                              RowKernel::Avx512)),
                         case_name);

// A zero hash mask makes every row collide: the exact path must give the
// same groups (it compares rows in full, so the shapes stay small).
class RowGroupsFallbackTest : public ::testing::TestWithParam<Shape> {};

TEST_P(RowGroupsFallbackTest, MatchesReference) {
  expect_reference_groups(GetParam(), best_row_kernel(), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowGroupsFallbackTest,
                         ::testing::Values(Shape{"OddTail", 4099, 5, 7, true},
                                           Shape{"Distinct", 300, 9, 300, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ov
