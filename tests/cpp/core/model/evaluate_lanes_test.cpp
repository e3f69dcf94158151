// The column pass and the lane kernels of every instruction set, on each
// scratch form by name (bits, half-bytes, bytes, doubles), against the
// one-sample evaluation: the forms a whole evaluation picks by size and
// values, reached here directly with a small model. The terms mix linear,
// quadratic and higher-order ones, so that a masked piece hands its sums on
// to the products; each case runs with whole expressions and with
// expressions cut into pieces that carry their sums over.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/environment/shared_environment.h"
#include "core/model/evaluate_columns.h"
#include "core/model/evaluate_lanes.h"
#include "evaluate_reference.h"

namespace ov::evaluation {
namespace {

using testing_reference::expect_bits;
using testing_reference::reference_value;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// What the samples hold: 0 and 1; integers in [-8, 7]; in [-128, 127]; any
// double (NaN, infinities and -0.0 among them).
enum class Values { Binary, Nibbles, Bytes, Reals };

// The biases: any double; floats (held as floats); some -0.0, NaN or
// infinite (no masked addition may then stand in for a product).
enum class Biases { Doubles, Floats, Odd };

// Where a form is given, the scratch holds that narrow form; otherwise the
// kernels read doubles from the columns.
struct FormCase {
  const char* name;
  Values values;
  std::optional<NarrowForm> form;
  Biases biases;
  bool negative_zero_offset;  // the sums begin at -0.0 (a zero added must keep it)
};

const FormCase kCases[] = {
    {"BitsMasked", Values::Binary, NarrowForm::Bits, Biases::Doubles, false},
    {"BitsMaskedFloats", Values::Binary, NarrowForm::Bits, Biases::Floats, false},
    {"BitsNegativeZeroOffset", Values::Binary, NarrowForm::Bits, Biases::Doubles, true},
    {"BitsOddBiases", Values::Binary, NarrowForm::Bits, Biases::Odd, false},
    {"BinaryNibblesMasked", Values::Binary, NarrowForm::Nibbles, Biases::Doubles, false},
    {"BinaryNibblesOddBiases", Values::Binary, NarrowForm::Nibbles, Biases::Odd, true},
    {"Nibbles", Values::Nibbles, NarrowForm::Nibbles, Biases::Floats, false},
    {"NibblesOddBiases", Values::Nibbles, NarrowForm::Nibbles, Biases::Odd, true},
    {"Bytes", Values::Bytes, NarrowForm::Bytes, Biases::Doubles, false},
    {"BytesOddFloats", Values::Bytes, NarrowForm::Bytes, Biases::Odd, true},
    {"Doubles", Values::Reals, std::nullopt, Biases::Doubles, false},
    {"DoublesOddBiases", Values::Reals, std::nullopt, Biases::Odd, true},
};

class Draw {
 public:
  explicit Draw(std::uint64_t seed) : state_(seed) {}
  std::size_t below(std::size_t k) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>((state_ >> 17) % k);
  }
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(below(static_cast<std::size_t>(hi - lo + 1)));
  }

 private:
  std::uint64_t state_;
};

double bias(Draw& d, Biases kind) {
  constexpr double kOdd[] = {-0.0, kNaN, kInf, -kInf};
  if (kind == Biases::Odd && d.below(4) == 0) return kOdd[d.below(std::size(kOdd))];
  // Eighths are floats; the others, mostly not.
  const double eighths = static_cast<double>(d.between(-800, 800)) / 8.0;
  return kind == Biases::Doubles ? eighths / 7.0 : eighths;
}

double value(Draw& d, Values kind) {
  switch (kind) {
    case Values::Binary: return static_cast<double>(d.below(2));
    case Values::Nibbles: return static_cast<double>(d.between(-8, 7));
    case Values::Bytes: return static_cast<double>(d.between(-128, 127));
    case Values::Reals: {
      constexpr double kOdd[] = {kNaN, kInf, -kInf, -0.0};
      return d.below(10) == 0 ? kOdd[d.below(std::size(kOdd))] : static_cast<double>(d.between(-999, 999)) / 3.0;
    }
  }
  return 0.0;
}

constexpr std::size_t kVars = 12;
// Two blocks, the second one partly padding.
constexpr std::size_t kSamples = kLanes + 21;
constexpr std::size_t kBlocks = 2;

class EvaluateLanesTest : public ::testing::TestWithParam<std::tuple<LaneIsa, FormCase>> {};

TEST_P(EvaluateLanesTest, EveryLaneMatchesTheOneSampleEvaluation) {
  const auto& [isa, c] = GetParam();
  if (!lane_isa_supported(isa)) GTEST_SKIP() << "not run by this processor";
  Draw d(7);
  SharedEnvironment env = SharedEnvironment::new_empty();
  std::vector<VarId> ids;
  for (std::size_t i = 0; i < kVars; ++i) {
    ids.push_back(env.add_variable("x" + std::to_string(i), Vtype::Real, std::nullopt).expect().id());
  }
  const auto id = [&] { return ids[d.below(kVars)]; };
  std::vector<Expression> expressions;
  for (int k = 0; k < 3; ++k) {
    Expression& e = expressions.emplace_back(env, c.negative_zero_offset && k != 1 ? -0.0 : bias(d, Biases::Doubles));
    for (int t = 0; t < 6; ++t) e.linear().add_term(id(), bias(d, c.biases));
    for (int t = 0; t < 14; ++t) e.quadratic_part().add_term(id(), id(), bias(d, c.biases));
    if (k != 2) e.higher_order_part().add_term(std::vector<VarId>{id(), id(), id()}, bias(d, Biases::Doubles));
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
  const LaneProgram::Kernel kernel = LaneProgram::kernel(isa);

  // The narrow scratch, written by the column pass of the same instruction set.
  const std::size_t slot_bytes = !c.form                          ? 0
                                 : *c.form == NarrowForm::Bits    ? kBitSlotBytes
                                 : *c.form == NarrowForm::Nibbles ? kNibbleSlotBytes
                                                                  : kLanes;
  const std::size_t block_bytes = kVars * slot_bytes;
  std::vector<std::int8_t> scratch(kBlocks * block_bytes);
  bool binary = true;
  if (c.form) {
    const ColumnReader reader = ColumnReader::of(isa);
    const ColumnBounds open;
    std::vector<ColumnTask> tasks;
    for (std::size_t s = 0; s < kVars; ++s) {
      tasks.push_back({{columns[s].data(), kSamples, nullptr, false, block_bytes}, &open, scratch.data() + s * slot_bytes});
    }
    for (std::size_t first = 0; first < kVars; first += kColumnsAtOnce) {
      const std::size_t k = std::min(kColumnsAtOnce, kVars - first);
      bool exact = true;
      if (*c.form == NarrowForm::Bits) {
        reader.bits(tasks.data() + first, k, exact);
      } else if (*c.form == NarrowForm::Nibbles) {
        reader.nibbles(tasks.data() + first, k, exact, binary);
      } else {
        reader.narrow(tasks.data() + first, k, exact);
      }
      ASSERT_TRUE(exact);
    }
    if (*c.form == NarrowForm::Nibbles) {
      EXPECT_EQ(binary, c.values == Values::Binary);
    }
  }

  for (const std::size_t chunk_bytes : {std::size_t{1} << 20, std::size_t{40}}) {
    const LaneProgram::Tiling tiling = program.tiling(chunk_bytes);
    for (std::size_t b = 0; b < kBlocks; ++b) {
      std::vector<const double*> wide(kVars);
      for (std::size_t s = 0; s < kVars; ++s) wide[s] = columns[s].data() + b * kLanes;
      BlockLanes lanes;
      if (c.form) {
        lanes.narrow = scratch.data() + b * block_bytes;
        lanes.form = *c.form;
        lanes.binary = *c.form == NarrowForm::Nibbles && binary;
      } else {
        lanes.wide = wide.data();
      }
      double carry[kLanes];
      double sums[kLanes];
      for (const LaneProgram::Piece& piece : tiling.pieces) {
        if (!piece.last) {
          kernel(program, piece, lanes, carry);
          continue;
        }
        if (!piece.first) std::copy_n(carry, kLanes, sums);
        kernel(program, piece, lanes, sums);
        for (std::size_t j = 0; j < kLanes && b * kLanes + j < kSamples; ++j) {
          std::vector<double> x(kVars);
          for (std::size_t i = 0; i < kVars; ++i) x[ids[i]] = columns[i][b * kLanes + j];
          expect_bits(sums[j], reference_value(expressions[piece.expression], x),
                      "chunk " + std::to_string(chunk_bytes) + ", expression " + std::to_string(piece.expression) +
                          ", sample " + std::to_string(b * kLanes + j));
        }
      }
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<LaneIsa, FormCase>>& info) {
  const LaneIsa isa = std::get<0>(info.param);
  const char* prefix = isa == LaneIsa::Plain ? "Plain" : isa == LaneIsa::Avx2 ? "Avx2" : "Avx512";
  return std::string(prefix) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Forms, EvaluateLanesTest,
                         ::testing::Combine(::testing::Values(LaneIsa::Plain, LaneIsa::Avx2, LaneIsa::Avx512),
                                            ::testing::ValuesIn(kCases)),
                         case_name);

}  // namespace
}  // namespace ov::evaluation
