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

inline double reference_value(const Expression& e, const std::vector<double>& x) {
  double acc = e.offset();
  for (const auto& t : e.linear().biases()) acc = acc + t.bias * x.at(t.idx);
  if (e.quadratic()) {
    for (const auto& row : e.quadratic()->adj()) {
      for (const auto& col : row.neighborhood.terms) acc = acc + (x.at(row.idx) * x.at(col.idx)) * col.bias;
    }
  }
  if (e.higher_order()) {
    for (const auto& entry : *e.higher_order()) {
      double p = entry.value;
      for (VarId id : higher_order::key_to_indices(entry.key)) p = p * x.at(id);
      acc = acc + p;
    }
  }
  return acc;
}

// Equal to the bit; any NaN matches any NaN, as which of two NaN operands a
// sum passes on is the processor's choice, not a matter of order.
inline void expect_bits(double got, double want, const std::string& what) {
  if (std::isnan(got) && std::isnan(want)) return;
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
