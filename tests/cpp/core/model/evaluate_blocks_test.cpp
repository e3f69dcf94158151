// The evaluation of a whole solution works on blocks of samples; every
// sample's results must be those of evaluating that sample on its own, to
// the bit (the reference: a value vector per sample, then every term in
// storage order).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/model/evaluate.h"
#include "evaluate_reference.h"

namespace ov {
namespace {

using testing_reference::expect_bits;
using testing_reference::reference_value;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using testing_reference::Draw;

// Biases and real values of mixed magnitudes, so that the order of the
// additions shows in the last bits.
double number(Draw& d) {
  constexpr double kScales[] = {1.0, 0.1, 1e-3, 1e16, 3.7e-9};
  const double v = static_cast<double>(static_cast<std::int64_t>(d.below(2001)) - 1000) / 7.0;
  return v * kScales[d.below(std::size(kScales))];
}

bool reference_holds(Comparator k, double lhs, double rhs) {
  return k == Comparator::Eq ? lhs == rhs : k == Comparator::Le ? lhs <= rhs : lhs >= rhs;
}

bool reference_within(const Bounds& b, double y) {
  return (b.lower.is_unbounded() || y >= b.lower.number()) && (b.upper.is_unbounded() || y <= b.upper.number());
}

// How the real columns are drawn: every kind of value; integers in [-7, 7]
// only (so that each block's values fit in half-bytes); such integers in
// the first half of the samples and 50 more, every kind after (of 2,100
// samples, the switch comes in the second run); integers in [-100, 100]
// (bytes, not half-bytes); integers in [-7, 7] first and in [-100, 100]
// after; integers in [-7, 7] with a -0.0 now and then (a negative zero must
// not come back as +0.0); 0 and 1 only, in every column; 0 and 1 first and
// integers in [-7, 7] after; 0 and 1 with a -0.0 now and then in the real
// columns.
enum class Reals { Mixed, Integral, IntegralFirst, Bytes, NibblesFirst, SignedZeros, Binary, BinaryFirst, BinaryZeros };

// Biases and offsets that stress the products of small integers: -0.0,
// NaN and infinities (an infinite bias times a zero lane is NaN).
const double kOddBiases[] = {-0.0, kNaN, kInf, -kInf, 0.0};

// Binary variables in one more constraint, so that the model is too large
// for the evaluation to keep every value as a double: it reads bytes in runs
// of 1,024 samples, and doubles in runs of 128 once a value needs them. Every
// tenth is left out of the model: the blocks do not hold it, yet its column
// is tested against its bounds all the same.
constexpr int kPadding = 1200;

// A random environment of every vtype, a model over it with linear,
// quadratic and higher-order terms in the objective and the constraints,
// and n random samples.
struct Case {
  SharedEnvironment env = SharedEnvironment::new_empty();
  std::vector<Variable> vars;
  Model model = Model::with_environment(std::nullopt, Sense::Min, env);
  Solution samples;

  bool odd_biases = false;
  // Offsets of -0.0 now and then (with odd biases, or 0 and 1 only, where
  // a sum of zeros that begins at -0.0 must stay -0.0).
  bool signed_offsets = false;
  // Every linear and quadratic bias a float's value (the evaluation then
  // may hold them as floats).
  bool float_biases = false;

  Case(std::uint64_t seed, std::size_t n, Reals reals, bool padded, bool odd = false, bool floats = false)
      : odd_biases(odd), signed_offsets(odd || binary_kind(reals)), float_biases(floats) {
    Draw d(seed);
    // (Over 0s and 1s, integers from 1 on: a 0 lies outside.)
    const BoundsRequest integer{Bound::value(binary_kind(reals) ? 1.0 : -5.0), Bound::value(5.0)};
    const BoundsRequest real{Bound::value(-2.0), Bound::value(3.0)};
    const BoundsRequest free{Bound::unbounded(), Bound::unbounded()};
    const Vtype kinds[] = {Vtype::Binary, Vtype::Spin, Vtype::Integer, Vtype::Real, Vtype::Real};
    for (int i = 0; i < 20; ++i) {
      const Vtype t = kinds[i % 5];
      std::optional<BoundsRequest> b;
      if (t == Vtype::Integer) b = integer;
      if (t == Vtype::Real) b = i % 2 == 0 ? real : free;
      vars.push_back(env.add_variable("v" + std::to_string(i), t, b).expect());
    }
    for (int i : {0, 5, 10}) vars.push_back(vars[static_cast<std::size_t>(i)].invert().expect());

    model.set_objective(reals == Reals::SignedZeros || reals == Reals::BinaryZeros ? signed_zeros()
                                                                                  : expression(d, number(d)));
    constexpr Comparator kCmp[] = {Comparator::Le, Comparator::Ge, Comparator::Eq};
    for (int k = 0; k < 6; ++k) {
      Expression lhs = k == 5 ? binary_sum() : expression(d, 0.0);
      const double rhs = k == 5 ? 1.0 : number(d);
      (void)model.constraints()
          .add_constraint(Constraint::make(std::move(lhs), kCmp[k % 3], std::nullopt, rhs).expect(),
                          "k" + std::to_string(k))
          .expect();
    }

    for (std::size_t i = 0; i < 20; ++i) {
      const Vtype t = kinds[i % 5];
      std::vector<double> col(n);
      for (std::size_t j = 0; j < n; ++j) {
        double& v = col[j];
        const bool first = j < n / 2 + 50;
        const bool integral = reals != Reals::Mixed && (reals != Reals::IntegralFirst || first);
        const bool wider = reals == Reals::Bytes || (reals == Reals::NibblesFirst && !first);
        if (reals == Reals::Binary || reals == Reals::BinaryZeros || (reals == Reals::BinaryFirst && first)) {
          v = static_cast<double>(d.below(2));
          if (reals == Reals::BinaryZeros && t == Vtype::Real && d.below(40) == 0) v = -0.0;
          continue;
        }
        switch (integral && t == Vtype::Real ? Vtype::Integer : t) {
          case Vtype::Binary: v = static_cast<double>(d.below(2)); break;
          case Vtype::Spin: v = d.below(2) == 0 ? -1.0 : 1.0; break;
          case Vtype::Integer:
            v = wider && t == Vtype::Real ? static_cast<double>(static_cast<int>(d.below(201)) - 100)
                                          : static_cast<double>(static_cast<int>(d.below(15)) - 7);
            // (An integer column keeps no negative zero.)
            if (reals == Reals::SignedZeros && t == Vtype::Real && d.below(40) == 0) v = -0.0;
            break;
          default: {
            constexpr double kOdd[] = {kNaN, kInf, -kInf, -0.0, 3.0, -2.0};
            v = d.below(10) == 0 ? kOdd[d.below(std::size(kOdd))] : number(d);
          }
        }
      }
      // (A spin column holds no 0: the 0s and 1s go in a real one.)
      const Vtype held = binary_kind(reals) && t == Vtype::Spin ? Vtype::Real : t;
      EXPECT_TRUE(samples.add_var("v" + std::to_string(i), col, held).ok());
    }
    Expression padding(env);
    for (int i = 0; padded && i < kPadding; ++i) {
      const std::string name = "pad" + std::to_string(i);
      const Variable v = env.add_variable(name, Vtype::Binary, std::nullopt).expect();
      if (i % 10 != 0) padding.linear().add_term(v.id(), 1.0);
      std::vector<double> col(n);
      for (double& y : col) y = static_cast<double>(d.below(2));
      // A value outside the bounds now and then (in a real column), in the
      // columns the model leaves out as well.
      const bool outside = n > 0 && i % 7 == 0 && !binary_kind(reals);
      if (outside) col[d.below(n)] = 2.0;
      EXPECT_TRUE(samples.add_var(name, col, outside ? Vtype::Real : Vtype::Binary).ok());
    }
    if (padded) {
      (void)model.constraints()
          .add_constraint(Constraint::make(std::move(padding), Comparator::Le, std::nullopt, kPadding / 2.0).expect(),
                          "pad")
          .expect();
    }
    samples.counts.assign(n, 1);
  }

  static bool binary_kind(Reals reals) {
    return reals == Reals::Binary || reals == Reals::BinaryFirst || reals == Reals::BinaryZeros;
  }

  Expression expression(Draw& d, double offset) const {
    Expression e(env, signed_offsets && d.below(2) == 0 ? -0.0 : offset);
    const auto id = [&] { return vars[d.below(vars.size())].id(); };
    // (Floats in eighths, whose sums, when a term is added twice, are
    // floats too.)
    const auto bias = [&] {
      if (odd_biases && d.below(4) == 0) return kOddBiases[d.below(std::size(kOddBiases))];
      return float_biases ? static_cast<double>(static_cast<int>(d.below(2001)) - 1000) / 8.0 : number(d);
    };
    for (std::size_t k = 0, terms = 3 + d.below(8); k < terms; ++k) e.linear().add_term(id(), bias());
    for (std::size_t k = 0, terms = d.below(12); k < terms; ++k) e.quadratic_part().add_term(id(), id(), bias());
    for (std::size_t k = 0, terms = d.below(4); k < terms; ++k) {
      e.higher_order_part().add_term(std::vector<VarId>{id(), id(), id(), id()}, bias());
    }
    return e;
  }

  // -0.0 + v3 + v3 * v7, v3 real and v7 integer: often -0.0 where v3 is,
  // so that a negative zero read as +0.0 shows.
  Expression signed_zeros() const {
    Expression e(env, -0.0);
    e.linear().add_term(vars[3].id(), 1.0);
    e.quadratic_part().add_term(vars[3].id(), vars[7].id(), 1.0);
    return e;
  }

  // v0 + v5 + ~v10 over binaries, so that an equality holds in some samples.
  Expression binary_sum() const {
    Expression e(env);
    for (std::size_t i : {0u, 5u, 22u}) e.linear().add_term(vars[i].id(), 1.0);
    return e;
  }
};

// Every instruction set the evaluation has a form for, each run where the
// processor has it.
class EvaluateBlocksTest : public ::testing::TestWithParam<simd::Isa> {};

TEST_P(EvaluateBlocksTest, EverySampleMatchesTheOneSampleEvaluation) {
  OV_SKIP_UNLESS_RUNS(GetParam(), simd::to_text(GetParam()));
  // Sizes around the widths of the blocks and the runs, with partial ones at
  // the end.
  // Seeds 4 to 6 and 11 to 13 cover the narrow forms' fallbacks; seeds 6 to
  // 8, 10 and 12 draw odd biases too (seed 8 on seed 1's mixed values);
  // seeds 3, 5, 7, 9, 11 and 13 only biases that are floats. Seeds 9 and 10
  // hold 0 and 1 only, seeds 11 and 13 in their first half and a little
  // more, seed 12 with a -0.0 now and then. Seeds 1 and 13 leave out the
  // padding: their values, as doubles, stay in cache.
  constexpr Reals kReals[] = {Reals::Mixed,        Reals::Integral,    Reals::IntegralFirst, Reals::Bytes,
                              Reals::NibblesFirst, Reals::SignedZeros, Reals::Integral,      Reals::Mixed,
                              Reals::Binary,       Reals::Binary,      Reals::BinaryFirst,   Reals::BinaryZeros,
                              Reals::BinaryFirst};
  for (std::uint64_t seed = 1; seed <= std::size(kReals); ++seed) {
    for (std::size_t n : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 127u, 128u, 129u, 300u, 1025u, 2100u}) {
      const Reals reals = kReals[seed - 1];
      SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(n) + " samples");
      const bool odd = (seed >= 6 && seed <= 8) || seed == 10 || seed == 12;
      Case c(seed, n, reals, seed != 1 && seed != 13, odd, seed % 2 == 1 && seed > 1);
      // Half the sizes with the terms cut into chunks of a few terms each,
      // expressions cut between chunks; about half of them with the blocks in
      // half-bytes and float biases (where the values allow).
      evaluation::Fitting fitting;
      if (n % 2 == 0) fitting.chunk_bytes = 96;
      if ((seed + n / 3) % 2 == 1) fitting.cache_bytes = 0;
      // Most with 0s and 1s as bits in every form (the widest holds them so
      // by itself).
      fitting.bits_everywhere = (seed + n) % 3 != 0;
      const Solution r = evaluation::evaluate_solution(c.model, c.samples, nullptr, GetParam(), fitting).expect();
      auto env = c.env.read();
      for (std::size_t i = 0; i < n; ++i) {
        const std::string at = "sample " + std::to_string(i);
        std::vector<double> x(env->next_id(), 0.0);
        for (const auto& [id, rec] : env->variables()) {
          x[id] = rec.vtype == Vtype::InvertedBinary
                      ? 1.0 - c.samples.value_ref_by_name(env->record(*rec.inverse).name, i)
                      : c.samples.value_ref_by_name(rec.name, i);
        }
        expect_bits((*r.obj_values)[i], reference_value(c.model.objective(), x), at);
        bool all = true;
        for (const auto& e : c.model.constraints()) {
          const Constraint& k = e.value;
          const bool holds = reference_holds(k.comparator(), reference_value(k.lhs(), x), k.rhs());
          EXPECT_EQ((*r.constraints.find(e.key))[i], holds) << at << ", " << e.key;
          all = all && holds;
        }
        for (const auto& col : c.samples.samples) {
          const bool within = reference_within(env->record(*env->find_id(col.key)).bounds, col.value.values()[i]);
          EXPECT_EQ((*r.variable_bounds.find(col.key))[i], within) << at << ", " << col.key;
          all = all && within;
        }
        EXPECT_EQ((*r.feasible)[i], all) << at;
      }
      EXPECT_EQ(r.obj_values->size(), n);
      EXPECT_EQ(r.feasible->size(), n);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, EvaluateBlocksTest, ::testing::ValuesIn(simd::kIsas),
                         [](const ::testing::TestParamInfo<simd::Isa>& info) {
                           return std::string(simd::to_text(info.param));
                         });

}  // namespace
}  // namespace ov
