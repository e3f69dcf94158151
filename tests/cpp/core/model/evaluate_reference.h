// The one-sample evaluation written out plainly, which every evaluation of
// many samples at once must match to the bit: the expression's offset, then
// every term in storage order, each product formed left to right.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/expression/expression.h"
#include "core/model/evaluate_forms.h"
#include "core/simd/isa.h"
#include "../simd/isa_cases.h"

namespace ov::testing_reference {

// An addition and a multiplication as x86 does them: when an operand is
// NaN, the result is the first NaN operand, made quiet (an invalid
// operation on numbers, inf - inf or 0 * inf, gives the processor's own
// NaN). Written out, so that the order of the operands is the one below,
// whatever order a compiler would pick.
inline double quiet(double x) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) | std::uint64_t{1} << 51);
}
inline double add(double a, double b) {
  if (std::isnan(a)) return quiet(a);
  if (std::isnan(b)) return quiet(b);
  return a + b;
}
inline double mul(double a, double b) {
  if (std::isnan(a)) return quiet(a);
  if (std::isnan(b)) return quiet(b);
  return a * b;
}

// Each term is added to the sum as the first operand (a NaN term passes
// over a NaN sum); a linear or higher-order term is its bias times its
// values in order, a quadratic one (row's value * column's value) * bias.
inline double reference_value(const Expression& e, const std::vector<double>& x) {
  double acc = e.offset();
  for (const auto& t : e.linear().biases()) acc = add(mul(t.bias, x.at(t.idx)), acc);
  if (e.quadratic()) {
    for (const auto& row : e.quadratic()->adj()) {
      for (const auto& col : row.neighborhood.terms) acc = add(mul(mul(x.at(row.idx), x.at(col.idx)), col.bias), acc);
    }
  }
  if (e.higher_order()) {
    for (const auto& entry : *e.higher_order()) {
      double p = entry.value;
      for (VarId id : higher_order::key_to_indices(entry.key)) p = mul(p, x.at(id));
      acc = add(p, acc);
    }
  }
  return acc;
}

// Equal to the bit, NaN signs and payloads included.
inline void expect_bits(double got, double want, const std::string& what) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
      << what << ": " << got << " vs " << want;
}

// The tests' numbers: the same sequence for a seed on every machine.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return state_ >> 17;
  }
  std::size_t below(std::size_t k) { return static_cast<std::size_t>(next() % k); }
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::size_t>(hi - lo + 1)));
  }

 private:
  std::uint64_t state_;
};

// The forms an evaluation took, named and parted by "; ".
inline std::string describe_all(const std::vector<evaluation::Form>& taken) {
  std::string seen;
  for (const evaluation::Form& f : taken) seen += (seen.empty() ? "" : "; ") + evaluation::describe(f);
  return seen;
}

// "avx2_BitsMasked": a case of a table run on each instruction set.
template <class Case>
std::string isa_case_name(const ::testing::TestParamInfo<std::tuple<simd::Isa, Case>>& info) {
  const simd::Isa isa = std::get<0>(info.param);
  return simd::isa_case_name(isa, simd::to_text(isa)) + "_" + std::get<1>(info.param).name;
}

}  // namespace ov::testing_reference
