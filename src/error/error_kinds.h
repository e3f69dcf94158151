// The one list of error kinds. Each row is
//   X(Kind, PayloadShape, prefix, middle, suffix)
// in the kinds' fixed declaration order (the binding layer maps each kind to
// its exception class by this code). The message template is split at its
// placeholders: `prefix`, then the name (two-field kinds), `middle`, the
// message, `suffix`. The enum, the names, the templates and the count are all
// generated from this list, so a kind is added in one place.
#pragma once

#define OV_ERROR_KINDS(X)                                                                     \
  X(DifferentEnvironments, None, "different environments encountered", "", "")               \
  X(VariableExists, Message, "variable exists: ", "", "")                                     \
  X(VariableNotExisting, Message, "variable does not exist: ", "", "")                        \
  X(VariableNameInvalid, NameAndMessage, "variable name '", "' invalid: ", "")                \
  X(ConstraintNameInvalid, Message, "constraint name invalid: ", "", "")                      \
  X(InvalidBounds, Message, "invalid bounds: ", "", "")                                       \
  X(InvalidInversion, Message, "invalid inversion: ", "", "")                                 \
  X(Compression, Message, "compression failed: ", "", "")                                     \
  X(Decoding, Message, "decoding failed: ", "", "")                                           \
  X(Formatter, Message, "formatting failed: ", "", "")                                        \
  X(UnsupportedOperation, Message, "unsupported operation: ", "", "")                         \
  X(Internal, Message, "internal OrvoModel error: '", "", "'")                                \
  X(Dtype, Message, "invalid data type: ", "", "")                                            \
  X(Computation, Message, "error during computation: ", "", "")                               \
  X(NoConstraintForKey, Message, "no constraint for key: ", "", "")                           \
  X(DuplicateConstraintName, Message, "duplicate constraint name: ", "", "")                  \
  X(ModelNotQuadratic, None, "the model is not linear or quadratic", "", "")                  \
  X(ModelNotUnconstrained, None, "the model is not unconstrained", "", "")                    \
  X(ModelSenseNotMinimize, None, "the model's sense is not Minimize", "", "")                 \
  X(Vtype, Message, "unexpected Vtype: ", "", "")                                             \
  X(Translation, Message, "translation error: ", "", "")                                      \
  X(IndexOutOfBounds, Message, "index out of bounds: ", "", "")                               \
  X(Evaluation, Message, "error in evaluation: ", "", "")                                     \
  X(SampleIncorrectLength, Message, "sample incorrect length: ", "", "")                      \
  X(SampleUnexpectedVariable, Message, "sample contains unexpected variable: ", "", "")       \
  X(SampleIncompatibleVtype, None, "sample contains incompatible variable assignments", "", "") \
  X(VariableNames, Message, "", "", "")                                                       \
  X(TransformationPass, NameAndMessage, "error in Transformation pass '", "': ", "")          \
  X(AnalysisPass, NameAndMessage, "error in Analysis pass '", "': ", "")                      \
  X(IfElsePass, Message, "error in IfElse pass: ", "", "")                                    \
  X(MetaAnalysisPass, NameAndMessage, "error in MetaAnalysis pass '", "': ", "")              \
  X(Compilation, Message, "compilation error: ", "", "")                                      \
  X(RandomSampling, Message, "random sampling failed due to: ", "", "")                       \
  X(WithCause, Cause, "", "", "")
