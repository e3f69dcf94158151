#include "core/solution/float_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../simd/isa_cases.h"
#include "core/solution/solution.h"

namespace ov {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kIncompatible = "sample contains incompatible variable assignments";
constexpr const char* kBadTol = "internal OrvoModel error: 'tol must be in [0.0, 1.0).'";

// How the table's values lie in memory.
enum class Layout {
  RowMajor,     // rows contiguous: the kernels that turn tiles in registers
  ColumnMajor,  // columns contiguous
  Reversed,     // row-major, both strides negative
  RowsUpward,   // row-major, rows stored last first: contiguous rows, a negative row stride
  EveryOther,   // row-major, every other column of a table twice as wide
};

// A table of n x m values in one of the layouts, built from values by
// logical index.
struct Stored {
  std::vector<double> memory;
  FloatTable table;
};

Stored store(const std::vector<std::vector<double>>& rows, std::size_t m, Layout layout) {
  const std::size_t n = rows.size();
  Stored s;
  const auto d = static_cast<std::ptrdiff_t>(sizeof(double));
  const std::size_t width = layout == Layout::EveryOther ? 2 * m : m;
  s.memory.assign(std::max<std::size_t>(n * width, 1), kNaN);
  auto place = [&](std::size_t i, std::size_t j) -> double& {
    switch (layout) {
      case Layout::ColumnMajor: return s.memory[j * n + i];
      case Layout::Reversed: return s.memory[(n - 1 - i) * m + (m - 1 - j)];
      case Layout::RowsUpward: return s.memory[(n - 1 - i) * m + j];
      case Layout::EveryOther: return s.memory[i * width + 2 * j];
      case Layout::RowMajor: break;
    }
    return s.memory[i * m + j];
  };
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) place(i, j) = rows[i][j];
  }
  const char* base = reinterpret_cast<const char*>(s.memory.data());
  switch (layout) {
    case Layout::RowMajor: s.table = {base, n, m, static_cast<std::ptrdiff_t>(m) * d, d}; break;
    case Layout::ColumnMajor: s.table = {base, n, m, d, static_cast<std::ptrdiff_t>(n) * d}; break;
    case Layout::Reversed:
      s.table = {base + (static_cast<std::ptrdiff_t>(n * m) - 1) * d, n, m, -static_cast<std::ptrdiff_t>(m) * d, -d};
      break;
    case Layout::RowsUpward:
      s.table = {base + static_cast<std::ptrdiff_t>(n == 0 ? 0 : (n - 1) * m) * d, n, m,
                 -static_cast<std::ptrdiff_t>(m) * d, d};
      break;
    case Layout::EveryOther: s.table = {base, n, m, static_cast<std::ptrdiff_t>(width) * d, 2 * d}; break;
  }
  return s;
}

// What goes into the table: the kinds of its columns and the values drawn
// for them.
enum class Mix {
  Binary,        // 0.0 and 1.0, with some -0.0
  BinarySpin,    // alternating binary and spin columns, exact values
  NearlyExact,   // binary and spin values a little off, which the tolerance takes
  AllKinds,      // binary, spin, integer and real columns, NaNs among the reals
};

struct Shape {
  const char* name;
  std::size_t rows;
  std::size_t cols;
  Mix mix;
};

ColumnKind kind_of(Mix mix, std::size_t j) {
  switch (mix) {
    case Mix::Binary: return ColumnKind::Binary;
    case Mix::BinarySpin:
    case Mix::NearlyExact: return j % 2 == 0 ? ColumnKind::Binary : ColumnKind::Spin;
    case Mix::AllKinds: break;
  }
  static const ColumnKind kinds[] = {ColumnKind::Binary, ColumnKind::Spin, ColumnKind::Integer, ColumnKind::Real};
  return kinds[j % 4];
}

double draw(ColumnKind kind, Mix mix, std::mt19937_64& gen) {
  const bool bit = (gen() & 1) != 0;
  const bool odd = gen() % 16 == 0;
  switch (kind) {
    case ColumnKind::Binary:
      if (mix == Mix::NearlyExact && odd) return bit ? 1.0000003 : 1e-9;
      return bit ? 1.0 : (odd ? -0.0 : 0.0);
    case ColumnKind::Spin:
      if (mix == Mix::NearlyExact && odd) return bit ? 0.9999996 : -1.0000002;
      return bit ? 1.0 : -1.0;
    case ColumnKind::Integer: return static_cast<double>(static_cast<int>(gen() % 7) - 3) + (odd ? -0.0 : 0.0);
    case ColumnKind::Real: return odd ? kNaN : static_cast<double>(gen() % 1000) / 7.0;
  }
  return 0.0;
}

std::vector<std::vector<double>> make_rows(const Shape& shape, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::vector<std::vector<double>> rows(shape.rows, std::vector<double>(shape.cols));
  for (auto& row : rows) {
    for (std::size_t j = 0; j < shape.cols; ++j) row[j] = draw(kind_of(shape.mix, j), shape.mix, gen);
  }
  return rows;
}

// The columns pushed value by value, the reference every read must match.
std::vector<SampleColumn> pushed(const FloatTable& table, const std::vector<ColumnKind>& kinds,
                                 std::optional<double> tol) {
  std::vector<SampleColumn> cols;
  for (std::size_t j = 0; j < kinds.size(); ++j) {
    cols.emplace_back(kinds[j]);
    for (std::size_t i = 0; i < table.rows; ++i) {
      if (!cols.back().push_tolerant(table.at(i, j), tol).ok()) ADD_FAILURE() << "reference refused " << i << "," << j;
    }
  }
  return cols;
}

struct Read {
  std::vector<SampleColumn> cols;
  Result<std::optional<PackedRows>> packed;
};

Read read(const FloatTable& table, const std::vector<ColumnKind>& kinds, std::optional<double> tol,
          simd::Isa isa) {
  Read r{{}, std::optional<PackedRows>()};
  for (ColumnKind k : kinds) r.cols.emplace_back(k);
  std::vector<SampleColumn*> targets;
  for (auto& c : r.cols) targets.push_back(&c);
  r.packed = read_table_columns(table, targets, tol, isa);
  return r;
}

class FloatTableTest : public ::testing::TestWithParam<std::tuple<Shape, Layout, simd::Isa>> {};

// The form that reads a table of `layout` on `isa`: only rows side by side
// in memory take the set's own form.
std::string_view form_for(Layout layout, simd::Isa isa) {
  const bool contiguous = layout == Layout::RowMajor || layout == Layout::RowsUpward;
  return contiguous ? table_form(isa) : std::string_view("baseline");
}

// Every value lands as pushing it would store it, bit for bit, and the keys
// hold the rows' 1.0s over the leading columns when every column is binary
// or spin.
TEST_P(FloatTableTest, ReadsAsPushedOneByOne) {
  const auto& [shape, layout, isa] = GetParam();
  OV_SKIP_UNLESS_RUNS(isa, form_for(layout, isa));
  const Stored stored = store(make_rows(shape, 11), shape.cols, layout);
  std::vector<ColumnKind> kinds;
  for (std::size_t j = 0; j < shape.cols; ++j) kinds.push_back(kind_of(shape.mix, j));
  const std::vector<SampleColumn> expected = pushed(stored.table, kinds, std::nullopt);
  Read got = read(stored.table, kinds, std::nullopt, isa);
  ASSERT_TRUE(got.packed.ok()) << got.packed.error().message();
  for (std::size_t j = 0; j < shape.cols; ++j) {
    ASSERT_EQ(got.cols[j].size(), shape.rows);
    for (std::size_t i = 0; i < shape.rows; ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got.cols[j].values()[i]),
                std::bit_cast<std::uint64_t>(expected[j].values()[i]))
          << "row " << i << " column " << j;
    }
  }
  const bool two_valued = shape.mix != Mix::AllKinds;
  ASSERT_EQ(got.packed.value().has_value(), two_valued);
  if (!two_valued) return;
  const PackedRows& packed = *got.packed.value();
  EXPECT_EQ(packed.width, std::min<std::size_t>(shape.cols, 64));
  EXPECT_EQ(packed.complete, shape.cols <= 64);
  ASSERT_EQ(packed.keys.size(), shape.rows);
  for (std::size_t i = 0; i < shape.rows; ++i) {
    std::uint64_t key = 0;
    for (std::size_t j = 0; j < packed.width; ++j) {
      key |= static_cast<std::uint64_t>(expected[j].values()[i] == 1.0) << j;
    }
    ASSERT_EQ(packed.keys[i], key) << "row " << i;
  }
}

// Odd row and column counts leave tails beside the four-by-four steps; 150
// columns are read in bands, and only the first 64 are packed.
const Shape kShapes[] = {{"BinaryTails", 1003, 23, Mix::Binary},
                         {"BinarySpin", 2000, 8, Mix::BinarySpin},
                         {"NearlyExact", 777, 13, Mix::NearlyExact},
                         {"AllKinds", 501, 17, Mix::AllKinds},
                         {"WideBands", 130, 150, Mix::Binary},
                         {"NoRows", 0, 5, Mix::Binary}};

std::string set_name(simd::Isa isa) { return simd::isa_case_name(isa, table_form(isa)); }

std::string case_name(const ::testing::TestParamInfo<std::tuple<Shape, Layout, simd::Isa>>& info) {
  static const char* const kLayouts[] = {"RowMajor", "ColumnMajor", "Reversed", "RowsUpward", "EveryOther"};
  const auto& [shape, layout, isa] = info.param;
  return std::string(shape.name) + "_" + kLayouts[static_cast<int>(layout)] + "_" +
         simd::isa_case_name(isa, form_for(layout, isa));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FloatTableTest,
                         ::testing::Combine(::testing::ValuesIn(kShapes),
                                            ::testing::Values(Layout::RowMajor, Layout::ColumnMajor, Layout::Reversed,
                                                              Layout::RowsUpward, Layout::EveryOther),
                                            ::testing::ValuesIn(simd::kIsas)),
                         case_name);

struct RefusalCase {
  const char* name;
  std::optional<double> tol;
  std::vector<std::pair<std::size_t, double>> strays;  // (row, value) planted in column 2 (binary) and 5 (spin)
  const char* error;
};

class FloatTableRefusalTest : public ::testing::TestWithParam<std::tuple<RefusalCase, simd::Isa>> {};

// A refused value fails the read with pushing's error; a tolerance that
// pushing refuses fails even a table of exact values, as the first value
// pushed would.
TEST_P(FloatTableRefusalTest, FailsAsPushingWould) {
  const auto& [c, isa] = GetParam();
  OV_SKIP_UNLESS_RUNS(isa, table_form(isa));
  auto rows = make_rows({"", 300, 8, Mix::BinarySpin}, 5);
  for (std::size_t k = 0; k < c.strays.size(); ++k) rows[c.strays[k].first][k == 0 ? 2 : 5] = c.strays[k].second;
  std::vector<ColumnKind> kinds;
  for (std::size_t j = 0; j < 8; ++j) kinds.push_back(kind_of(Mix::BinarySpin, j));
  const Stored stored = store(rows, 8, Layout::RowMajor);
  Read got = read(stored.table, kinds, c.tol, isa);
  ASSERT_FALSE(got.packed.ok());
  EXPECT_EQ(got.packed.error().message(), c.error);
}

const RefusalCase kRefusals[] = {
    {"Half", std::nullopt, {{250, 0.5}}, kIncompatible},
    {"NaN", std::nullopt, {{7, kNaN}}, kIncompatible},
    {"TolOne", 1.0, {}, kBadTol},
    {"TolNegative", -0.5, {}, kBadTol},
    // A NaN tolerance passes the range test and fails the first value.
    {"TolNaN", kNaN, {}, kIncompatible},
};

INSTANTIATE_TEST_SUITE_P(Cases, FloatTableRefusalTest,
                         ::testing::Combine(::testing::ValuesIn(kRefusals),
                                            ::testing::ValuesIn(simd::kIsas)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + set_name(std::get<1>(info.param));
                         });

// Aggregating with the keys a read packed folds exactly as aggregating from
// the columns: narrow keys (tested in a bitmap), wider ones (hashed), keys
// that leave columns out, with and without repeated rows.
TEST(FloatTableAggregate, PackedKeysFoldAsTheColumnsDo) {
  struct Case {
    std::size_t rows;
    std::size_t cols;
    std::size_t distinct;  // rows drawn from this many
  };
  for (const Case& c : {Case{5000, 12, 300}, Case{4000, 12, 4000}, Case{3000, 40, 200}, Case{3000, 40, 3000},
                        Case{2000, 100, 150}, Case{2000, 100, 2000}, Case{1, 3, 1}}) {
    // Distinct patterns: pattern p holds the bits of p times an odd number
    // in its first columns (distinct below 2^cols), random bits after 64.
    std::mt19937_64 gen(c.rows);
    std::vector<std::vector<double>> patterns(c.distinct, std::vector<double>(c.cols));
    for (std::size_t p = 0; p < c.distinct; ++p) {
      const std::uint64_t bits = p * 0x9E3779B97F4A7C15ull;
      for (std::size_t j = 0; j < c.cols; ++j) {
        const bool one = j < 64 ? ((bits >> j) & 1) != 0 : (gen() & 1) != 0;
        patterns[p][j] = one ? 1.0 : (kind_of(Mix::BinarySpin, j) == ColumnKind::Spin ? -1.0 : 0.0);
      }
    }
    std::vector<std::vector<double>> rows;
    // Every pattern once (so "distinct" means it), then at random.
    for (std::size_t i = 0; i < c.rows; ++i) rows.push_back(patterns[i < c.distinct ? i : gen() % c.distinct]);
    const Stored stored = store(rows, c.cols, Layout::RowMajor);
    Solution with_keys;
    std::vector<SampleColumn*> targets;
    for (std::size_t j = 0; j < c.cols; ++j) {
      with_keys.add_empty_column("v" + std::to_string(j), kind_of(Mix::BinarySpin, j));
    }
    for (auto& e : with_keys.samples) targets.push_back(&e.value);
    auto packed = read_table_columns(stored.table, targets, std::nullopt);
    ASSERT_TRUE(packed.ok() && packed.value().has_value());
    with_keys.counts.assign(c.rows, 1);
    Solution plain = with_keys.clone();
    ASSERT_TRUE(with_keys.aggregate(*packed.value()).ok());
    ASSERT_TRUE(plain.aggregate().ok());
    EXPECT_EQ(with_keys.counts, plain.counts) << c.rows << "x" << c.cols;
    EXPECT_TRUE(with_keys.eq(plain));
    EXPECT_EQ(with_keys.num_samples(), c.distinct);
  }
}

}  // namespace
}  // namespace ov
