// The one error value of the system. Every expected failure of the core is an
// `Error` returned to the caller; each kind has a fixed message template and a
// debug form. `WithCause` carries a foreign (Python) exception through the core
// as an opaque handle, so the core never sees the interpreter's types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ov {

// Kinds in their fixed declaration order; the binding layer maps each to its
// exception class by this code.
enum class ErrorKind : std::uint8_t {
  DifferentEnvironments,
  VariableExists,
  VariableNotExisting,
  VariableNameInvalid,
  ConstraintNameInvalid,
  InvalidBounds,
  InvalidInversion,
  Compression,
  Decoding,
  Formatter,
  UnsupportedOperation,
  Internal,
  Dtype,
  Computation,
  NoConstraintForKey,
  DuplicateConstraintName,
  ModelNotQuadratic,
  ModelNotUnconstrained,
  ModelSenseNotMinimize,
  Vtype,
  Translation,
  IndexOutOfBounds,
  Evaluation,
  SampleIncorrectLength,
  SampleUnexpectedVariable,
  SampleIncompatibleVtype,
  VariableNames,
  TransformationPass,
  AnalysisPass,
  IfElsePass,
  MetaAnalysisPass,
  Compilation,
  RandomSampling,
  WithCause,
};

inline constexpr int kErrorKindCount = 34;

// What the payload of a kind looks like.
enum class PayloadShape : std::uint8_t { None, Message, NameAndMessage, Cause };

PayloadShape payload_shape(ErrorKind kind);
std::string_view kind_name(ErrorKind kind);

// A foreign exception held by a `WithCause` error. The binding layer
// implements it; releasing it must follow that layer's rules for references.
class ForeignError {
 public:
  virtual ~ForeignError() = default;
  // The debug text of the held exception (its type, value and traceback).
  virtual std::string debug() const = 0;
};

class Error {
 public:
  // Kinds without payload.
  explicit Error(ErrorKind kind);
  // Kinds with one message text.
  Error(ErrorKind kind, std::string message);
  // Kinds with a name (variable or pass) and a message.
  Error(ErrorKind kind, std::string name, std::string message);
  // `WithCause`: what failed, and the foreign exception that made it fail.
  static Error with_cause(Error inner, std::shared_ptr<const ForeignError> cause);

  ErrorKind kind() const { return kind_; }
  // The message payload (one-field kinds) or the second field (two-field kinds).
  const std::string& payload() const { return message_; }
  // The first field of a two-field kind.
  const std::string& name() const { return name_; }
  // `WithCause` only.
  const Error* inner() const { return inner_.get(); }
  const std::shared_ptr<const ForeignError>& cause() const { return cause_; }

  // The user-visible text; a `WithCause` chain reads as its innermost error.
  std::string message() const;
  void write_message(std::string& out) const;
  // The debug text used by internal-failure messages.
  std::string debug() const;
  void write_debug(std::string& out) const;

 private:
  ErrorKind kind_;
  std::string name_;
  std::string message_;
  std::shared_ptr<const Error> inner_;
  std::shared_ptr<const ForeignError> cause_;
};

// Writes `text` as a debug string: in double quotes, with quotes, backslashes
// and control characters escaped.
void write_debug_string(std::string& out, std::string_view text);

// The text of an operating-system error: its description, " (os error ", the
// code and ")".
std::string os_error_text(int code);

// I/O failures of any stage become `Compression` with the I/O error's text.
Error error_from_io(std::string io_error_text);
Error error_from_os_error(int code);

// Failures of a uniform random range.
enum class UniformError : std::uint8_t { EmptyRange, NonFinite };
Error error_from_uniform(UniformError error);

}  // namespace ov
