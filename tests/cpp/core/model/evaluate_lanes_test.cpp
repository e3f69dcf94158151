// The column pass and the lane kernels of every instruction set, on each
// scratch form by name (bits, half-bytes, bytes, doubles), against the
// one-sample evaluation: the forms a whole evaluation picks by size and
// values, reached here directly with a small model. The terms mix linear,
// quadratic and higher-order ones, so that a masked piece hands its sums on
// to the products; each case runs with whole expressions and with
// expressions cut into pieces that carry their sums over. Each case checks
// the form the kernel took (`form_of`), so that every version of the masked
// additions (bits and half-bytes, each with float or double biases in
// either list) is known to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/environment/shared_environment.h"
#include "core/model/evaluate_forms.h"
#include "evaluate_reference.h"

namespace ov::evaluation {
namespace {

using testing_reference::describe_all;
using testing_reference::Draw;
using testing_reference::expect_bits;
using testing_reference::reference_value;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// What the samples hold: 0 and 1; integers in [-8, 7]; in [-128, 127]; any
// double (NaNs of either sign, infinities and -0.0 among them: a NaN value
// and a NaN bias of the other sign show the order of a product's factors).
enum class Values { Binary, Nibbles, Bytes, Reals };

// The biases: any double; floats (held as floats); floats in the linear
// list alone, or in the quadratic one alone (the other list held as
// doubles); some -0.0, NaN or infinite (no masked addition may then stand in
// for a product; the lists held as floats).
enum class Biases { Doubles, Floats, FloatLinear, FloatCols, Odd };

bool float_linear(Biases b) { return b == Biases::Floats || b == Biases::FloatLinear || b == Biases::Odd; }
bool float_cols(Biases b) { return b == Biases::Floats || b == Biases::FloatCols || b == Biases::Odd; }

// The scratch holds the narrow form named, or, for Doubles, the kernels
// read doubles from the columns. Where `masked`, some piece is added under
// masks by a kernel that masks.
struct FormCase {
  const char* name;
  Values values;
  Scratch scratch;
  Biases biases;
  bool negative_zero_offset;  // the sums begin at -0.0 (a zero added must keep it)
  bool masked;
};

const FormCase kCases[] = {
    {"BitsMasked", Values::Binary, Scratch::Bits, Biases::Doubles, false, true},
    {"BitsMaskedFloats", Values::Binary, Scratch::Bits, Biases::Floats, false, true},
    {"BitsMaskedFloatLinear", Values::Binary, Scratch::Bits, Biases::FloatLinear, false, true},
    {"BitsMaskedFloatCols", Values::Binary, Scratch::Bits, Biases::FloatCols, false, true},
    {"BitsNegativeZeroOffset", Values::Binary, Scratch::Bits, Biases::Doubles, true, true},
    {"BitsOddBiases", Values::Binary, Scratch::Bits, Biases::Odd, false, false},
    {"BinaryNibblesMasked", Values::Binary, Scratch::Nibbles, Biases::Doubles, false, true},
    {"BinaryNibblesMaskedFloats", Values::Binary, Scratch::Nibbles, Biases::Floats, false, true},
    {"BinaryNibblesMaskedFloatLinear", Values::Binary, Scratch::Nibbles, Biases::FloatLinear, false, true},
    {"BinaryNibblesMaskedFloatCols", Values::Binary, Scratch::Nibbles, Biases::FloatCols, true, true},
    {"BinaryNibblesOddBiases", Values::Binary, Scratch::Nibbles, Biases::Odd, true, false},
    {"Nibbles", Values::Nibbles, Scratch::Nibbles, Biases::Floats, false, false},
    {"NibblesOddBiases", Values::Nibbles, Scratch::Nibbles, Biases::Odd, true, false},
    {"Bytes", Values::Bytes, Scratch::Bytes, Biases::Doubles, false, false},
    {"BytesOddFloats", Values::Bytes, Scratch::Bytes, Biases::Odd, true, false},
    {"Doubles", Values::Reals, Scratch::Doubles, Biases::Doubles, false, false},
    {"DoublesOddBiases", Values::Reals, Scratch::Doubles, Biases::Odd, true, false},
};

// A bias of the linear list or (`quadratic`) of the quadratic one.
double bias(Draw& d, Biases kind, bool quadratic) {
  constexpr double kOdd[] = {-0.0, kNaN, kInf, -kInf};
  if (kind == Biases::Odd && d.below(4) == 0) return kOdd[d.below(std::size(kOdd))];
  // Eighths are floats; the others, mostly not.
  const double eighths = static_cast<double>(d.between(-800, 800)) / 8.0;
  return (quadratic ? float_cols(kind) : float_linear(kind)) ? eighths : eighths / 7.0;
}

double value(Draw& d, Values kind) {
  switch (kind) {
    case Values::Binary: return static_cast<double>(d.below(2));
    case Values::Nibbles: return static_cast<double>(d.between(-8, 7));
    case Values::Bytes: return static_cast<double>(d.between(-128, 127));
    case Values::Reals: {
      const double kOdd[] = {kNaN, -kNaN, kInf, -kInf, -0.0};
      return d.below(10) == 0 ? kOdd[d.below(std::size(kOdd))] : static_cast<double>(d.between(-999, 999)) / 3.0;
    }
  }
  return 0.0;
}

constexpr std::size_t kVars = 12;
// Two blocks, the second one partly padding.
constexpr std::size_t kSamples = kLanes + 21;
constexpr std::size_t kBlocks = 2;

class EvaluateLanesTest : public ::testing::TestWithParam<std::tuple<simd::Isa, FormCase>> {};

TEST_P(EvaluateLanesTest, EveryLaneMatchesTheOneSampleEvaluation) {
  const auto& [isa, c] = GetParam();
  OV_SKIP_UNLESS_RUNS(isa, simd::to_text(isa));
  const IsaForms& forms = isa_forms(isa);
  Draw d(7);
  SharedEnvironment env = SharedEnvironment::new_empty();
  std::vector<VarId> ids;
  for (std::size_t i = 0; i < kVars; ++i) {
    ids.push_back(env.add_variable("x" + std::to_string(i), Vtype::Real, std::nullopt).expect().id());
  }
  const auto id = [&] { return ids[d.below(kVars)]; };
  std::vector<Expression> expressions;
  for (int k = 0; k < 3; ++k) {
    Expression& e = expressions.emplace_back(env, c.negative_zero_offset && k != 1 ? -0.0 : bias(d, Biases::Doubles, false));
    for (int t = 0; t < 6; ++t) e.linear().add_term(id(), bias(d, c.biases, false));
    for (int t = 0; t < 14; ++t) e.quadratic_part().add_term(id(), id(), bias(d, c.biases, true));
    if (k != 2) e.higher_order_part().add_term(std::vector<VarId>{id(), id(), id()}, bias(d, Biases::Doubles, false));
  }
  std::vector<std::vector<double>> columns(kVars, std::vector<double>(kBlocks * kLanes, 0.0));
  for (auto& column : columns) {
    for (std::size_t i = 0; i < kSamples; ++i) column[i] = value(d, c.values);
  }

  // The slots are the variables, in id order.
  std::vector<VarId> slot_of(kVars);
  for (std::size_t i = 0; i < kVars; ++i) slot_of[ids[i]] = static_cast<VarId>(i);
  std::vector<const Expression*> pointers;
  for (const Expression& e : expressions) pointers.push_back(&e);
  LaneProgram program(pointers, slot_of);
  if (c.biases != Biases::Doubles) program.compact_biases();
  ASSERT_EQ(program.float_linear_biases, float_linear(c.biases));
  ASSERT_EQ(program.float_col_biases, float_cols(c.biases));

  // The narrow scratch, written by the column pass of the same instruction set.
  const bool narrow = c.scratch != Scratch::Doubles;
  const std::size_t block_bytes = narrow ? kVars * slot_bytes(c.scratch) : 0;
  std::vector<std::int8_t> scratch(kBlocks * block_bytes);
  bool binary = true;
  if (narrow) {
    const ColumnBounds open;
    std::vector<ColumnTask> tasks;
    for (std::size_t s = 0; s < kVars; ++s) {
      tasks.push_back({{columns[s].data(), kSamples, nullptr, false, block_bytes},
                       &open,
                       scratch.data() + s * slot_bytes(c.scratch)});
    }
    for (std::size_t first = 0; first < kVars; first += kColumnsAtOnce) {
      const std::size_t k = std::min(kColumnsAtOnce, kVars - first);
      bool exact = true;
      (*forms.columns)[c.scratch](tasks.data() + first, k, exact, binary);
      ASSERT_TRUE(exact);
    }
    EXPECT_EQ(binary, c.scratch != Scratch::Nibbles || c.values == Values::Binary);
  }

  // The forms the kernel took, over every piece.
  std::vector<Form> taken;
  for (const std::size_t chunk_bytes : {std::size_t{1} << 20, std::size_t{40}}) {
    const LaneProgram::Tiling tiling = program.tiling(chunk_bytes);
    for (std::size_t b = 0; b < kBlocks; ++b) {
      std::vector<const double*> wide(kVars);
      for (std::size_t s = 0; s < kVars; ++s) wide[s] = columns[s].data() + b * kLanes;
      BlockLanes lanes;
      if (narrow) {
        lanes.narrow = scratch.data() + b * block_bytes;
        lanes.scratch = c.scratch;
        lanes.binary = c.scratch == Scratch::Nibbles && binary;
      } else {
        lanes.wide = wide.data();
      }
      double carry[kLanes];
      double sums[kLanes];
      for (const LaneProgram::Piece& piece : tiling.pieces) {
        const Form form = form_of(forms, program, lanes, piece);
        if (std::find(taken.begin(), taken.end(), form) == taken.end()) taken.push_back(form);
        if (!piece.last) {
          forms.kernel(program, piece, lanes, carry);
          continue;
        }
        if (!piece.first) std::copy_n(carry, kLanes, sums);
        forms.kernel(program, piece, lanes, sums);
        for (std::size_t j = 0; j < kLanes && b * kLanes + j < kSamples; ++j) {
          std::vector<double> x(kVars);
          for (std::size_t i = 0; i < kVars; ++i) x[ids[i]] = columns[i][b * kLanes + j];
          const Expression& e = expressions[piece.expression];
          const std::string at = "chunk " + std::to_string(chunk_bytes) + ", expression " +
                                 std::to_string(piece.expression) + ", sample " + std::to_string(b * kLanes + j);
          const double want = reference_value(e, x);
          expect_bits(sums[j], want, at);
          // (The one-sample evaluation itself keeps the same order.)
          expect_bits(e.evaluate_values(x).expect(), want, "one sample, " + at);
        }
      }
    }
  }

  // The case's form was taken: masked, where the kernel masks, for every
  // version of the masked additions.
  const Form want{c.scratch, c.masked && forms.masks, float_linear(c.biases), float_cols(c.biases)};
  const std::string seen = describe_all(taken);
  RecordProperty("forms", seen);
  EXPECT_NE(std::find(taken.begin(), taken.end(), want), taken.end())
      << "wanted " << describe(want) << ", took " << seen;
}

INSTANTIATE_TEST_SUITE_P(Forms, EvaluateLanesTest,
                         ::testing::Combine(::testing::ValuesIn(simd::kIsas), ::testing::ValuesIn(kCases)),
                         testing_reference::isa_case_name<FormCase>);

}  // namespace
}  // namespace ov::evaluation
