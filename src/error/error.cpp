#include "error/error.h"

#include <array>
#include <cstring>
#include <utility>

#include "error/internal_failure.h"

namespace ov {
namespace {

struct KindInfo {
  std::string_view name;
  PayloadShape shape;
  // The template split at its placeholders: before, between, after.
  std::string_view prefix;
  std::string_view middle;
  std::string_view suffix;
};

using S = PayloadShape;

constexpr std::array<KindInfo, kErrorKindCount> kKinds = {{
    {"DifferentEnvironments", S::None, "different environments encountered", "", ""},
    {"VariableExists", S::Message, "variable exists: ", "", ""},
    {"VariableNotExisting", S::Message, "variable does not exist: ", "", ""},
    {"VariableNameInvalid", S::NameAndMessage, "variable name '", "' invalid: ", ""},
    {"ConstraintNameInvalid", S::Message, "constraint name invalid: ", "", ""},
    {"InvalidBounds", S::Message, "invalid bounds: ", "", ""},
    {"InvalidInversion", S::Message, "invalid inversion: ", "", ""},
    {"Compression", S::Message, "compression failed: ", "", ""},
    {"Decoding", S::Message, "decoding failed: ", "", ""},
    {"Formatter", S::Message, "formatting failed: ", "", ""},
    {"UnsupportedOperation", S::Message, "unsupported operation: ", "", ""},
    {"Internal", S::Message, "internal OrvoModel error: '", "", "'"},
    {"Dtype", S::Message, "invalid data type: ", "", ""},
    {"Computation", S::Message, "error during computation: ", "", ""},
    {"NoConstraintForKey", S::Message, "no constraint for key: ", "", ""},
    {"DuplicateConstraintName", S::Message, "duplicate constraint name: ", "", ""},
    {"ModelNotQuadratic", S::None, "the model is not linear or quadratic", "", ""},
    {"ModelNotUnconstrained", S::None, "the model is not unconstrained", "", ""},
    {"ModelSenseNotMinimize", S::None, "the model's sense is not Minimize", "", ""},
    {"Vtype", S::Message, "unexpected Vtype: ", "", ""},
    {"Translation", S::Message, "translation error: ", "", ""},
    {"IndexOutOfBounds", S::Message, "index out of bounds: ", "", ""},
    {"Evaluation", S::Message, "error in evaluation: ", "", ""},
    {"SampleIncorrectLength", S::Message, "sample incorrect length: ", "", ""},
    {"SampleUnexpectedVariable", S::Message, "sample contains unexpected variable: ", "", ""},
    {"SampleIncompatibleVtype", S::None, "sample contains incompatible variable assignments", "", ""},
    {"VariableNames", S::Message, "", "", ""},
    {"TransformationPass", S::NameAndMessage, "error in Transformation pass '", "': ", ""},
    {"AnalysisPass", S::NameAndMessage, "error in Analysis pass '", "': ", ""},
    {"IfElsePass", S::Message, "error in IfElse pass: ", "", ""},
    {"MetaAnalysisPass", S::NameAndMessage, "error in MetaAnalysis pass '", "': ", ""},
    {"Compilation", S::Message, "compilation error: ", "", ""},
    {"RandomSampling", S::Message, "random sampling failed due to: ", "", ""},
    {"WithCause", S::Cause, "", "", ""},
}};

const KindInfo& info(ErrorKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

void expect_shape(ErrorKind kind, PayloadShape shape) {
  if (info(kind).shape != shape) {
    throw InternalFailure("error kind " + std::string(info(kind).name) +
                          " built with the wrong payload");
  }
}

}  // namespace

PayloadShape payload_shape(ErrorKind kind) { return info(kind).shape; }
std::string_view kind_name(ErrorKind kind) { return info(kind).name; }

Error::Error(ErrorKind kind) : kind_(kind) { expect_shape(kind, S::None); }

Error::Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {
  expect_shape(kind, S::Message);
}

Error::Error(ErrorKind kind, std::string name, std::string message)
    : kind_(kind), name_(std::move(name)), message_(std::move(message)) {
  expect_shape(kind, S::NameAndMessage);
}

Error Error::with_cause(Error inner, std::shared_ptr<const ForeignError> cause) {
  Error e(ErrorKind::DifferentEnvironments);
  e.kind_ = ErrorKind::WithCause;
  e.inner_ = std::make_shared<const Error>(std::move(inner));
  e.cause_ = std::move(cause);
  return e;
}

void Error::write_message(std::string& out) const {
  const KindInfo& k = info(kind_);
  switch (k.shape) {
    case S::None:
      out += k.prefix;
      return;
    case S::Message:
      out += k.prefix;
      out += message_;
      out += k.suffix;
      return;
    case S::NameAndMessage:
      out += k.prefix;
      out += name_;
      out += k.middle;
      out += message_;
      out += k.suffix;
      return;
    case S::Cause: {
      // Rendered apart first, so a chain reads exactly as its innermost error.
      std::string inner;
      inner_->write_message(inner);
      out += inner;
      return;
    }
  }
}

std::string Error::message() const {
  std::string out;
  write_message(out);
  return out;
}

void Error::write_debug(std::string& out) const {
  const KindInfo& k = info(kind_);
  out += k.name;
  switch (k.shape) {
    case S::None:
      return;
    case S::Message:
      out += "(ErrString(";
      write_debug_string(out, message_);
      out += "))";
      return;
    case S::NameAndMessage:
      out += '(';
      write_debug_string(out, name_);
      out += ", ErrString(";
      write_debug_string(out, message_);
      out += "))";
      return;
    case S::Cause:
      out += '(';
      inner_->write_debug(out);
      out += ", PyErrW { err: ";
      out += cause_ ? cause_->debug() : std::string("None");
      out += " })";
      return;
  }
}

std::string Error::debug() const {
  std::string out;
  write_debug(out);
  return out;
}

namespace {

// Decodes one UTF-8 sequence; invalid bytes come back as themselves with length 1.
char32_t decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return b;
  }
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) {
      len = 1;
      return b;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  len = static_cast<std::size_t>(n);
  return c;
}

}  // namespace

void write_debug_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    char32_t c = decode_utf8(text, i, len);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          out += "\\u{";
          bool started = false;
          for (int shift = 20; shift >= 0; shift -= 4) {
            unsigned digit = (c >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
              out += kHex[digit];
              started = true;
            }
          }
          out += '}';
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
}

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Error error_from_io(std::string io_error_text) {
  return Error(ErrorKind::Compression, std::move(io_error_text));
}

Error error_from_os_error(int code) { return error_from_io(os_error_text(code)); }

Error error_from_uniform(UniformError error) {
  return Error(ErrorKind::RandomSampling,
               error == UniformError::EmptyRange
                   ? "low > high (or equal if exclusive) in uniform distribution"
                   : "Non-finite range in uniform distribution");
}

}  // namespace ov
