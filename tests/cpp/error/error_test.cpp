/*
 * Checks how an Error renders as text and how it travels through Result. Each kind's message and
 * debug forms are compared against fixed strings, and a payload count that doesn't fit the kind
 * must throw InternalFailure. Errors chained with a foreign cause must read as their innermost
 * error. Errors converted from OS, I/O and uniform-sampling failures must land in the expected
 * kind. OV_TRY must return the first failing Result unchanged.
 */
#include "error/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "error/result.h"

namespace ov {
namespace {

// Its debug text is fixed, so the debug form of a chain holding it can be compared exactly. Each
// cause appears there wrapped as PyErrW { err: ... }.
struct FakeCause : ForeignError {
  std::string debug() const override { return "PyErr { type: <class 'ValueError'> }"; }
};

// One parameter row: an error with the exact message and debug strings it must produce.
struct TextCase {
  Error error;
  std::string message;
  std::string debug;
};

class ErrorTextTest : public ::testing::TestWithParam<TextCase> {};

// Both forms are checked for every row, so a kind whose message is right but whose debug form
// drifts still fails.
TEST_P(ErrorTextTest, MessageAndDebugForm) {
  const TextCase& c = GetParam();
  EXPECT_EQ(c.error.message(), c.message);
  EXPECT_EQ(c.error.debug(), c.debug);
}

using K = ErrorKind;

INSTANTIATE_TEST_SUITE_P(
    Kinds, ErrorTextTest,
    ::testing::Values(
        TextCase{Error(K::DifferentEnvironments), "different environments encountered",
                 "DifferentEnvironments"},
        TextCase{Error(K::VariableExists, "x"), "variable exists: x",
                 "VariableExists(ErrString(\"x\"))"},
        TextCase{Error(K::VariableExists, ""), "variable exists: ", "VariableExists(ErrString(\"\"))"},
        TextCase{Error(K::VariableNameInvalid, "1x", "must start with an alphabetic character."),
                 "variable name '1x' invalid: must start with an alphabetic character.",
                 "VariableNameInvalid(\"1x\", ErrString(\"must start with an alphabetic character.\"))"},
        // Payloads go in verbatim; only the debug form escapes.
        TextCase{Error(K::VariableNameInvalid, "a'b\nc", "r"), "variable name 'a'b\nc' invalid: r",
                 "VariableNameInvalid(\"a'b\\nc\", ErrString(\"r\"))"},
        TextCase{Error(K::Internal, "boom"), "internal OrvoModel error: 'boom'",
                 "Internal(ErrString(\"boom\"))"},
        TextCase{Error(K::VariableNames, "abc"), "abc", "VariableNames(ErrString(\"abc\"))"},
        TextCase{Error(K::VariableNames, ""), "", "VariableNames(ErrString(\"\"))"},
        TextCase{Error(K::ModelNotQuadratic), "the model is not linear or quadratic",
                 "ModelNotQuadratic"},
        TextCase{Error(K::ModelNotUnconstrained), "the model is not unconstrained",
                 "ModelNotUnconstrained"},
        TextCase{Error(K::ModelSenseNotMinimize), "the model's sense is not Minimize",
                 "ModelSenseNotMinimize"},
        TextCase{Error(K::SampleIncompatibleVtype),
                 "sample contains incompatible variable assignments", "SampleIncompatibleVtype"},
        TextCase{Error(K::AnalysisPass, "p", "m"), "error in Analysis pass 'p': m",
                 "AnalysisPass(\"p\", ErrString(\"m\"))"},
        TextCase{Error(K::TransformationPass, "p", "m"), "error in Transformation pass 'p': m",
                 "TransformationPass(\"p\", ErrString(\"m\"))"},
        TextCase{Error(K::MetaAnalysisPass, "p", "m"), "error in MetaAnalysis pass 'p': m",
                 "MetaAnalysisPass(\"p\", ErrString(\"m\"))"},
        TextCase{Error(K::IfElsePass, "x"), "error in IfElse pass: x", "IfElsePass(ErrString(\"x\"))"},
        TextCase{Error(K::RandomSampling, "x"), "random sampling failed due to: x",
                 "RandomSampling(ErrString(\"x\"))"},
        TextCase{Error(K::Decoding, "q\"\\\t"), "decoding failed: q\"\\\t",
                 "Decoding(ErrString(\"q\\\"\\\\\\t\"))"},
        TextCase{Error(K::Dtype, "\x01\xc3\xa9"), "invalid data type: \x01\xc3\xa9",
                 "Dtype(ErrString(\"\\u{1}\xc3\xa9\"))"}));

// Covers the kinds that take one payload and have no row above. The message must be the kind's
// template with "P" put in place of the payload.
TEST(ErrorTest, EveryKindHasItsTemplate) {
  struct Row {
    ErrorKind kind;
    const char* text;  // with "P" as the payload
  };
  const Row rows[] = {
      {K::VariableNotExisting, "variable does not exist: P"},
      {K::ConstraintNameInvalid, "constraint name invalid: P"},
      {K::InvalidBounds, "invalid bounds: P"},
      {K::InvalidInversion, "invalid inversion: P"},
      {K::Compression, "compression failed: P"},
      {K::Decoding, "decoding failed: P"},
      {K::Formatter, "formatting failed: P"},
      {K::UnsupportedOperation, "unsupported operation: P"},
      {K::Dtype, "invalid data type: P"},
      {K::Computation, "error during computation: P"},
      {K::NoConstraintForKey, "no constraint for key: P"},
      {K::DuplicateConstraintName, "duplicate constraint name: P"},
      {K::Vtype, "unexpected Vtype: P"},
      {K::Translation, "translation error: P"},
      {K::IndexOutOfBounds, "index out of bounds: P"},
      {K::Evaluation, "error in evaluation: P"},
      {K::SampleIncorrectLength, "sample incorrect length: P"},
      {K::SampleUnexpectedVariable, "sample contains unexpected variable: P"},
      {K::Compilation, "compilation error: P"},
  };
  for (const Row& r : rows) EXPECT_EQ(Error(r.kind, "P").message(), r.text);
}

// The payload count must match the kind: none where one is needed, one where none is allowed, and
// two where one is expected are all refused.
TEST(ErrorTest, WrongPayloadShapeIsAnInternalFailure) {
  EXPECT_THROW(Error(K::VariableExists), InternalFailure);
  EXPECT_THROW(Error(K::ModelNotQuadratic, "x"), InternalFailure);
  EXPECT_THROW(Error(K::Internal, "a", "b"), InternalFailure);
}

// Two nested with_cause calls give kind WithCause twice over, yet message() is the VariableExists
// text. The debug form nests from the outside in, with each cause after its wrapped error.
TEST(ErrorTest, WithCauseReadsAsItsInnermostError) {
  auto cause = std::make_shared<FakeCause>();
  Error chain = Error::with_cause(Error::with_cause(Error(K::VariableExists, "x"), cause), cause);
  EXPECT_EQ(chain.kind(), K::WithCause);
  EXPECT_EQ(chain.message(), "variable exists: x");
  EXPECT_EQ(chain.debug(),
            "WithCause(WithCause(VariableExists(ErrString(\"x\")), PyErrW { err: PyErr { type: "
            "<class 'ValueError'> } }), PyErrW { err: PyErr { type: <class 'ValueError'> } })");
  ASSERT_NE(chain.inner(), nullptr);
  // Each inner() call peels off one cause layer, so two calls reach the original error.
  EXPECT_EQ(chain.inner()->inner()->kind(), K::VariableExists);
  // Copies share the held exception rather than duplicating it.
  Error copy = chain;
  EXPECT_EQ(copy.cause().get(), cause.get());
}

// An errno becomes a Compression error carrying the OS text and the number. Uniform-distribution
// failures become RandomSampling errors with a fixed sentence.
TEST(ErrorTest, Conversions) {
  EXPECT_EQ(error_from_os_error(ENOENT).message(),
            "compression failed: No such file or directory (os error 2)");
  EXPECT_EQ(error_from_io("stream ended early").message(), "compression failed: stream ended early");
  EXPECT_EQ(error_from_uniform(UniformError::EmptyRange).message(),
            "random sampling failed due to: low > high (or equal if exclusive) in uniform "
            "distribution");
  EXPECT_EQ(error_from_uniform(UniformError::NonFinite).message(),
            "random sampling failed due to: Non-finite range in uniform distribution");
}

// Fails on odd input, so repeated halving fails at the first odd intermediate value.
Result<int> half(int x) {
  if (x % 2 != 0) return Error(K::Computation, "odd");
  return x / 2;
}

// Traces: for 8, half gives 4 and then 2. For 6, half gives 3, and half(3) fails, so that error is
// returned. For 2, half gives 1, and half(1) fails.
Result<int> quarter(int x) {
  OV_TRY(int h, half(x));
  OV_TRY(int q, half(h));
  return q;
}

TEST(ResultTest, TryForwardsTheFirstFailure) {
  EXPECT_EQ(*quarter(8), 2);
  Result<int> r = quarter(6);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "error during computation: odd");
  // Unwrapping an error Result throws rather than returning a value; this holds for both expect()
  // and value().
  EXPECT_THROW((void)std::move(r).expect(), InternalFailure);
  try {
    (void)quarter(2).value();
    ADD_FAILURE() << "value() of an error returned";
  } catch (const InternalFailure& f) {
    // The thrown text carries the debug form of the error that was held.
    EXPECT_EQ(std::string(f.what()),
              "unexpected error result: Computation(ErrString(\"odd\"))");
  }
}

}  // namespace
}  // namespace ov
