// Each form of the evaluation's table, reached through a whole evaluation
// on every instruction set the processor runs: a model and samples made so
// that the choice falls on that form, a check (through the forms the
// evaluation reports it took) that it was the one taken, and every
// sample's results against the one-sample evaluation, to the bit. The
// baseline adds nothing under masks: its cases take the same forms
// unmasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "core/model/evaluate.h"
#include "evaluate_reference.h"

namespace ov::evaluation {
namespace {

using testing_reference::describe_all;
using testing_reference::Draw;
using testing_reference::expect_bits;
using testing_reference::reference_value;

// What the samples hold: 0 and 1; integers in [-8, 7]; in [-8, 8] (8 is
// the least integer past the half-bytes); in [-128, 127]; thirds, which no
// narrow form holds.
enum class Values { Binary, Nibbles, NibblesAndEight, Bytes, Thirds };

// The biases: none a float's value; all floats' values; floats in the
// linear list alone, or in the quadratic one alone.
enum class Biases { Doubles, Floats, FloatLinear, FloatCols };

// Biases that are not finite, which no masked addition may stand in for: an
// infinite quadratic bias in a constraint; an infinite linear one in the
// objective (two terms of 1e308 that overflow; an infinite bias times a
// 0 is NaN); linear ones of +inf, -inf and NaN in the objective (inf - inf
// and the NaN bias meet: which NaN a sum passes on shows the order of its
// operands).
enum class NonFinite { None, Quadratic, Linear, NaNs };

// A model of kSmall variables keeps every run's doubles in cache (no
// narrow form but bits is tried); one of kLarge does not.
constexpr std::size_t kSmall = 12;
constexpr std::size_t kLarge = 1100;
// Three blocks, the last one partly padding.
constexpr std::size_t kSamples = 70;
// Cache sizes: roomy enough that no model here holds its biases as floats;
// so tight that a large model holds as floats every list of floats' values.
constexpr std::size_t kRoomy = std::size_t{256} << 10;
constexpr std::size_t kTight = 0;

struct FormCase {
  const char* name;
  Values values;
  bool binaries;  // the variables are binaries (else reals)
  std::size_t vars;
  Biases biases;
  NonFinite non_finite;  // any: nothing is masked
  std::size_t cache_bytes;
  Form want;  // masked where the instruction set masks
};

using enum NonFinite;

const FormCase kCases[] = {
    {"BitsMasked", Values::Binary, true, kLarge, Biases::Doubles, None, kRoomy, {Scratch::Bits, true, false, false}},
    {"BitsMaskedFloats", Values::Binary, true, kLarge, Biases::Floats, None, kTight, {Scratch::Bits, true, true, true}},
    {"BitsMaskedFloatLinear", Values::Binary, true, kLarge, Biases::FloatLinear, None, kTight,
     {Scratch::Bits, true, true, false}},
    {"BitsMaskedFloatCols", Values::Binary, true, kLarge, Biases::FloatCols, None, kTight,
     {Scratch::Bits, true, false, true}},
    {"BitsUnmasked", Values::Binary, true, kLarge, Biases::Floats, Quadratic, kTight,
     {Scratch::Bits, false, true, true}},
    {"BitsInfiniteLinear", Values::Binary, true, kLarge, Biases::Floats, Linear, kTight,
     {Scratch::Bits, false, true, true}},
    {"BitsNaNs", Values::Binary, true, kLarge, Biases::Doubles, NaNs, kRoomy, {Scratch::Bits, false, false, false}},
    {"BitsSmallModel", Values::Binary, true, kSmall, Biases::Doubles, None, kRoomy,
     {Scratch::Bits, true, false, false}},
    {"BinaryNibblesMasked", Values::Binary, false, kLarge, Biases::Doubles, None, kTight,
     {Scratch::Nibbles, true, false, false}},
    {"BinaryNibblesMaskedFloats", Values::Binary, false, kLarge, Biases::Floats, None, kTight,
     {Scratch::Nibbles, true, true, true}},
    {"BinaryNibblesMaskedFloatLinear", Values::Binary, false, kLarge, Biases::FloatLinear, None, kTight,
     {Scratch::Nibbles, true, true, false}},
    {"BinaryNibblesMaskedFloatCols", Values::Binary, false, kLarge, Biases::FloatCols, None, kTight,
     {Scratch::Nibbles, true, false, true}},
    {"BinaryNibblesUnmasked", Values::Binary, false, kLarge, Biases::Doubles, Quadratic, kTight,
     {Scratch::Nibbles, false, false, false}},
    {"BinaryNibblesInfiniteLinear", Values::Binary, false, kLarge, Biases::Doubles, Linear, kTight,
     {Scratch::Nibbles, false, false, false}},
    {"Nibbles", Values::Nibbles, false, kLarge, Biases::Floats, None, kTight, {Scratch::Nibbles, false, true, true}},
    {"NibblesNaNs", Values::Nibbles, false, kLarge, Biases::Floats, NaNs, kTight,
     {Scratch::Nibbles, false, true, true}},
    {"Bytes", Values::Bytes, false, kLarge, Biases::Doubles, None, kRoomy, {Scratch::Bytes, false, false, false}},
    {"BytesAfterNibbles", Values::Bytes, false, kLarge, Biases::FloatLinear, None, kTight,
     {Scratch::Bytes, false, true, false}},
    {"BytesPastTheNibbles", Values::NibblesAndEight, false, kLarge, Biases::Floats, None, kTight,
     {Scratch::Bytes, false, true, true}},
    {"BytesNaNs", Values::Bytes, false, kLarge, Biases::Doubles, NaNs, kRoomy, {Scratch::Bytes, false, false, false}},
    {"DoublesAfterBytes", Values::Thirds, false, kLarge, Biases::Doubles, None, kRoomy,
     {Scratch::Doubles, false, false, false}},
    {"DoublesSmallModel", Values::Thirds, false, kSmall, Biases::FloatCols, None, kTight,
     {Scratch::Doubles, false, false, false}},
    {"DoublesNaNs", Values::Thirds, false, kSmall, Biases::Doubles, NaNs, kRoomy,
     {Scratch::Doubles, false, false, false}},
};

double bias(Draw& d, Biases kind, bool quadratic) {
  const bool floats = kind == Biases::Floats || (quadratic ? kind == Biases::FloatCols : kind == Biases::FloatLinear);
  // Eighths are floats; sevenths of them, mostly not.
  const double eighths = static_cast<double>(d.between(-800, 800)) / 8.0;
  return floats ? eighths : eighths / 7.0;
}

double value(Draw& d, Values kind) {
  switch (kind) {
    case Values::Binary: return static_cast<double>(d.between(0, 1));
    case Values::Nibbles: return static_cast<double>(d.between(-8, 7));
    case Values::NibblesAndEight: return static_cast<double>(d.between(-8, 8));
    case Values::Bytes: return static_cast<double>(d.between(-128, 127));
    case Values::Thirds: break;
  }
  return static_cast<double>(d.between(-999, 999)) / 3.0;
}

class EvaluateFormsTest : public ::testing::TestWithParam<std::tuple<simd::Isa, FormCase>> {};

TEST_P(EvaluateFormsTest, TakesTheFormAndMatchesTheOneSampleEvaluation) {
  const auto& [isa, c] = GetParam();
  OV_SKIP_UNLESS_RUNS(isa, simd::to_text(isa));
  Draw d(11);
  SharedEnvironment env = SharedEnvironment::new_empty();
  std::vector<VarId> ids;
  for (std::size_t i = 0; i < c.vars; ++i) {
    ids.push_back(env.add_variable("x" + std::to_string(i), c.binaries ? Vtype::Binary : Vtype::Real, std::nullopt)
                      .expect()
                      .id());
  }
  // Every variable in a linear term and two pairs of the objective; a few
  // in each constraint, with a higher-order term after masked ones.
  auto expression = [&](std::size_t first, std::size_t count) {
    Expression e(env, bias(d, Biases::Doubles, false));
    for (std::size_t i = first; i < first + count; ++i) {
      e.linear().add_term(ids[i], bias(d, c.biases, false));
      for (const std::size_t j : {(i * 7 + 1) % c.vars, (i * 13 + 5) % c.vars}) {
        if (j != i) e.quadratic_part().add_term(ids[i], ids[j], bias(d, c.biases, true));
      }
    }
    e.higher_order_part().add_term(std::vector<VarId>{ids[first], ids[first + 1], ids[first + 2]},
                                   bias(d, Biases::Doubles, false));
    return e;
  };
  Model model = Model::with_environment(std::nullopt, Sense::Min, env);
  Expression objective = expression(0, c.vars);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  if (c.non_finite == Linear) {
    objective.linear().add_term(ids[1], 1e308);
    objective.linear().add_term(ids[1], 1e308);
  }
  if (c.non_finite == NaNs) {
    objective.linear().add_term(ids[1], kInf);
    objective.linear().add_term(ids[2], -kInf);
    objective.linear().add_term(ids[3], std::numeric_limits<double>::quiet_NaN());
  }
  model.set_objective(std::move(objective));
  for (std::size_t k = 0; k < 3; ++k) {
    Expression lhs = expression(k * 3, 6);
    if (k == 2 && c.non_finite == Quadratic) lhs.quadratic_part().add_term(ids[0], ids[1], kInf);
    (void)model.constraints()
        .add_constraint(Constraint::make(std::move(lhs), Comparator::Le, std::nullopt, 1.5).expect(),
                        "k" + std::to_string(k))
        .expect();
  }
  Solution samples;
  std::vector<std::vector<double>> columns(c.vars, std::vector<double>(kSamples));
  for (std::size_t i = 0; i < c.vars; ++i) {
    for (double& v : columns[i]) v = value(d, c.values);
    ASSERT_TRUE(samples.add_var("x" + std::to_string(i), columns[i], c.binaries ? Vtype::Binary : Vtype::Real).ok());
  }
  samples.counts.assign(kSamples, 1);

  Fitting fitting;
  fitting.cache_bytes = c.cache_bytes;
  // (Bits on the baseline as well, where they are asked for.)
  fitting.bits_everywhere = c.want.scratch == Scratch::Bits;
  std::vector<Form> taken;
  const Solution r = evaluate_solution(model, samples, nullptr, isa, fitting, &taken).expect();

  Form want = c.want;
  want.masked = want.masked && isa_forms(isa).masks;
  const std::string seen = describe_all(taken);
  RecordProperty("forms", seen);
  EXPECT_EQ(taken, std::vector<Form>{want}) << "wanted " << describe(want) << ", took " << seen;

  std::vector<double> x(c.vars);
  for (std::size_t s = 0; s < kSamples; ++s) {
    for (std::size_t i = 0; i < c.vars; ++i) x[ids[i]] = columns[i][s];
    const std::string at = "sample " + std::to_string(s);
    expect_bits((*r.obj_values)[s], reference_value(model.objective(), x), at);
    for (const auto& e : model.constraints()) {
      const double lhs = reference_value(e.value.lhs(), x);
      EXPECT_EQ((*r.constraints.find(e.key))[s], lhs <= e.value.rhs()) << at << ", " << e.key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, EvaluateFormsTest,
                         ::testing::Combine(::testing::ValuesIn(simd::kIsas), ::testing::ValuesIn(kCases)),
                         testing_reference::isa_case_name<FormCase>);

}  // namespace
}  // namespace ov::evaluation
