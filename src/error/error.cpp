/*
 * Builds, copies and renders Error values from the table that OV_ERROR_KINDS expands into, one row
 * per kind, indexed by the kind's enum value. Each constructor checks that the kind's payload
 * shape fits the fields given and allocates a Payload only when there is text or a cause to hold.
 * write_message fills the kind's template from the payload, while write_debug prints the kind name
 * with its fields quoted by write_debug_string. The free helpers at the end turn OS, I/O and
 * uniform-sampling failures into Error values of fixed kinds.
 */
#include "error/error.h"

#include <iterator>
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

// Expanded from the same list as the enum and in the same order, so a kind's numeric value is its
// row index; the static_assert below catches a count mismatch.
constexpr KindInfo kKinds[] = {
#define OV_ERROR_KIND_INFO(kind, shape, prefix, middle, suffix) \
  {#kind, S::shape, prefix, middle, suffix},
    OV_ERROR_KINDS(OV_ERROR_KIND_INFO)
#undef OV_ERROR_KIND_INFO
};
static_assert(std::size(kKinds) == kErrorKindCount);

const KindInfo& info(ErrorKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// Throws InternalFailure, whose constructor reports the failure, when the arguments do not fit the
// kind's row, e.g. Error(ErrorKind::VariableExists) built with no message.
void expect_shape(ErrorKind kind, PayloadShape shape) {
  if (info(kind).shape != shape) {
    throw InternalFailure("error kind " + std::string(info(kind).name) +
                          " built with the wrong payload");
  }
}

// A shared empty string, so the text accessors can return a reference even when there is no
// payload.
const std::string& empty_text() {
  static const std::string empty;
  return empty;
}

}  // namespace

// What a kind carries beyond its template; which fields are used follows
// the kind's payload shape.
struct Error::Payload {
  std::string name;
  std::string message;
  // Payload holds an Error by value and so needs an initialiser; a payload-free kind with a null
  // pointer allocates nothing, and with_cause overwrites it.
  Error inner{ErrorKind::DifferentEnvironments, nullptr};
  std::shared_ptr<const ForeignError> cause;
};

PayloadShape payload_shape(ErrorKind kind) { return info(kind).shape; }
std::string_view kind_name(ErrorKind kind) { return info(kind).name; }

Error::Error(ErrorKind kind) : kind_(kind) { expect_shape(kind, S::None); }

Error::Error(ErrorKind kind, std::string message) : kind_(kind) {
  expect_shape(kind, S::Message);
  payload_ = new Payload{.message = std::move(message)};
}

Error::Error(ErrorKind kind, std::string name, std::string message) : kind_(kind) {
  expect_shape(kind, S::NameAndMessage);
  payload_ = new Payload{.name = std::move(name), .message = std::move(message)};
}

// No shape check here: the kind is fixed to WithCause, whose row has shape Cause.
Error Error::with_cause(Error inner, std::shared_ptr<const ForeignError> cause) {
  return Error(ErrorKind::WithCause,
               new Payload{.inner = std::move(inner), .cause = std::move(cause)});
}

// Deep copy: the texts and the inner error are duplicated, while copying the shared_ptr makes both
// errors share one foreign exception.
Error::Error(const Error& other)
    : kind_(other.kind_), payload_(other.payload_ ? new Payload(*other.payload_) : nullptr) {}

Error& Error::operator=(const Error& other) {
  // Copies into a temporary and then move-assigns it, so the old payload is freed only after the
  // copy has been built.
  if (this != &other) *this = Error(other);
  return *this;
}

// Takes over the pointer and leaves `other` without a payload; its accessors then return the empty
// text.
Error& Error::operator=(Error&& other) noexcept {
  if (this != &other) {
    delete payload_;
    kind_ = other.kind_;
    payload_ = other.payload_;
    other.payload_ = nullptr;
  }
  return *this;
}

Error::~Error() { delete payload_; }

const std::string& Error::payload() const { return payload_ ? payload_->message : empty_text(); }
const std::string& Error::name() const { return payload_ ? payload_->name : empty_text(); }
const Error* Error::inner() const {
  // Only WithCause exposes `inner`, even though every Payload holds one.
  return kind_ == ErrorKind::WithCause && payload_ ? &payload_->inner : nullptr;
}
const std::shared_ptr<const ForeignError>& Error::cause() const {
  static const std::shared_ptr<const ForeignError> none;
  return payload_ ? payload_->cause : none;
}

// Appends instead of returning, so a whole chain renders into one buffer.
void Error::write_message(std::string& out) const {
  const KindInfo& k = info(kind_);
  switch (k.shape) {
    case S::None:
      out += k.prefix;
      return;
    case S::Message:
      out += k.prefix;
      out += payload();
      out += k.suffix;
      return;
    case S::NameAndMessage:
      out += k.prefix;
      out += name();
      out += k.middle;
      out += payload();
      out += k.suffix;
      return;
    case S::Cause: {
      // Rendered apart first, so a chain reads exactly as its innermost error.
      std::string inner_text;
      if (const Error* in = inner()) in->write_message(inner_text);
      out += inner_text;
      return;
    }
  }
}

std::string Error::message() const {
  std::string out;
  write_message(out);
  return out;
}

// The kind name followed by its fields, e.g. VariableExists with "x" gives
// VariableExists(ErrString("x")); WithCause nests the inner debug text and the cause's debug(), or
// None when there is no cause.
void Error::write_debug(std::string& out) const {
  const KindInfo& k = info(kind_);
  out += k.name;
  switch (k.shape) {
    case S::None:
      return;
    case S::Message:
      out += "(ErrString(";
      write_debug_string(out, payload());
      out += "))";
      return;
    case S::NameAndMessage:
      out += '(';
      write_debug_string(out, name());
      out += ", ErrString(";
      write_debug_string(out, payload());
      out += "))";
      return;
    case S::Cause:
      out += '(';
      if (const Error* in = inner()) in->write_debug(out);
      out += ", PyErrW { err: ";
      out += cause() ? cause()->debug() : std::string("None");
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
  // Length from the lead byte: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a continuation
  // byte or 0xF8 and above gives 0 and passes through alone, as does a sequence cut off by the end
  // of the text.
  int n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    len = 1;
    return b;
  }
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    // A bad continuation byte makes only the lead byte fall back, so decoding resumes at the very
    // next byte.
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
          // Six hex digits starting at shift 20 cover every decoded value; the shift == 0 case
          // makes sure at least one digit is written.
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
  // E.g. code 2 gives the system's description followed by " (os error 2)".
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Error error_from_io(std::string io_error_text) {
  return Error(ErrorKind::Compression, std::move(io_error_text));
}

Error error_from_os_error(int code) { return error_from_io(os_error_text(code)); }

// Each UniformError maps to a fixed RandomSampling message text.
Error error_from_uniform(UniformError error) {
  return Error(ErrorKind::RandomSampling,
               error == UniformError::EmptyRange
                   ? "low > high (or equal if exclusive) in uniform distribution"
                   : "Non-finite range in uniform distribution");
}

}  // namespace ov
