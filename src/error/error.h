// The one error value of the system. Every expected failure of the core is an
// `Error` returned to the caller; each kind has a fixed message template and a
// debug form. `WithCause` carries a foreign (Python) exception through the core
// as an opaque handle, so the core never sees the interpreter's types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "error/error_kinds.h"

namespace ov {

// Kinds in their fixed declaration order (see error_kinds.h).
enum class ErrorKind : std::uint8_t {
#define OV_ERROR_KIND_ENUM(kind, shape, prefix, middle, suffix) kind,
  OV_ERROR_KINDS(OV_ERROR_KIND_ENUM)
#undef OV_ERROR_KIND_ENUM
};

#define OV_ERROR_KIND_ONE(kind, shape, prefix, middle, suffix) +1
inline constexpr int kErrorKindCount = 0 OV_ERROR_KINDS(OV_ERROR_KIND_ONE);
#undef OV_ERROR_KIND_ONE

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

// Sixteen bytes: the kind and one pointer to the payload, which only kinds
// that carry text (or a cause) allocate. A payload-free kind and a moved-from
// error hold no pointer, so building, moving and dropping them never touches
// the heap; success paths of `Result` never build an `Error` at all.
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

  // Copies duplicate the texts and share the held foreign exception.
  Error(const Error& other);
  Error& operator=(const Error& other);
  Error(Error&& other) noexcept : kind_(other.kind_), payload_(other.payload_) {
    other.payload_ = nullptr;
  }
  Error& operator=(Error&& other) noexcept;
  ~Error();

  ErrorKind kind() const { return kind_; }
  // The message payload (one-field kinds) or the second field (two-field kinds).
  const std::string& payload() const;
  // The first field of a two-field kind.
  const std::string& name() const;
  // `WithCause` only.
  const Error* inner() const;
  const std::shared_ptr<const ForeignError>& cause() const;

  // The user-visible text; a `WithCause` chain reads as its innermost error.
  std::string message() const;
  void write_message(std::string& out) const;
  // The debug text used by internal-failure messages.
  std::string debug() const;
  void write_debug(std::string& out) const;

 private:
  struct Payload;
  Error(ErrorKind kind, Payload* payload) : kind_(kind), payload_(payload) {}

  ErrorKind kind_;
  Payload* payload_ = nullptr;
};

static_assert(sizeof(Error) == 2 * sizeof(void*));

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
