// The number forms. Digits come from `std::to_chars`, which gives the
// shortest round-trip digits and, with a precision, the correctly rounded
// exact value (ties to even); the exponent is rewritten from the library's
// "e+05" to the system's "e5". Output is written straight into the caller's
// buffer, sized before the conversion.
#include "io/number_forms.h"

#include "error/internal_failure.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace ov {
namespace {

// Writes the special values; true when `x` was one of them.
bool write_special(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return true;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return true;
  }
  return false;
}

// Appends a `to_chars` scientific text ("-d.ddde+XX"), its exponent rewritten
// without "+" and leading zeros.
void append_scientific(std::string& out, std::string_view sci) {
  std::size_t e = sci.find('e');
  out.append(sci.substr(0, e));
  out += 'e';
  std::string_view exp = sci.substr(e + 1);
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  if (!exp.empty() && exp.front() == '-') {
    out += '-';
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
  out.append(exp);
}

// Room for a double in fixed form: sign, up to 309 integer digits, the point.
constexpr std::size_t kFixedHead = 320;

template <class Unsigned>
void write_digits_exponent(std::string& out, Unsigned magnitude) {
  char digits[24] = {};
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude);
  (void)ec;  // 24 bytes hold any 64-bit integer
  std::size_t n = static_cast<std::size_t>(end - digits);
  std::size_t last = n;
  while (last > 1 && digits[last - 1] == '0') --last;
  out += digits[0];
  if (last > 1) {
    out += '.';
    out.append(digits + 1, last - 1);
  }
  out += 'e';
  write_integer(out, static_cast<std::uint64_t>(n - 1));
}

}  // namespace

void write_number_zero_rule(std::string& out, double x) {
  if (x == 0.0) {
    out += '0';
    return;
  }
  write_number(out, x);
}

void write_debug_number(std::string& out, double x) {
  if (write_special(out, x)) return;
  if (x == 0.0) {
    out += std::signbit(x) ? "-0.0" : "0.0";
    return;
  }
  double magnitude = std::fabs(x);
  if (magnitude >= 1e-4 && magnitude < 1e16) {
    std::size_t start = out.size();
    write_number(out, x);
    if (std::string_view(out).substr(start).find('.') == std::string_view::npos) out += ".0";
    return;
  }
  char sci[32];
  auto [end, ec] = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  (void)ec;  // 32 bytes hold any double in shortest scientific form
  append_scientific(out, std::string_view(sci, static_cast<std::size_t>(end - sci)));
}

void write_fixed(std::string& out, double x, std::size_t decimals) {
  if (write_special(out, x)) return;
  // Past the last exact digit every further decimal is 0: convert only the
  // digits that can differ and append the zeros.
  std::size_t exact = decimals < kMaxExactDecimals ? decimals : kMaxExactDecimals;
  std::size_t at = out.size();
  std::size_t room = kFixedHead + exact;
  out.resize(at + room);
  char* first = out.data() + at;
  auto [end, ec] =
      std::to_chars(first, first + room, x, std::chars_format::fixed, static_cast<int>(exact));
  if (ec != std::errc()) fail("fixed-decimals text does not fit its buffer");
  out.resize(static_cast<std::size_t>(end - out.data()));
  out.append(decimals - exact, '0');
}

void write_exponent(std::string& out, double x, std::size_t decimals) {
  if (write_special(out, x)) return;
  std::size_t exact = decimals < kMaxExactDecimals ? decimals : kMaxExactDecimals;
  char buf[kMaxExactDecimals + 32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific,
                                 static_cast<int>(exact));
  if (ec != std::errc()) fail("exponent text does not fit its buffer");
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t e = sci.find('e');
  out.append(sci.substr(0, e));
  out.append(decimals - exact, '0');
  append_scientific(out, sci.substr(e));
}

void write_integer_exponent(std::string& out, std::int64_t value) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    out += '-';
    magnitude = ~magnitude + 1;  // also right for the most negative value
  }
  write_digits_exponent(out, magnitude);
}

void write_integer_exponent(std::string& out, std::uint64_t value) {
  write_digits_exponent(out, value);
}

void write_integer(std::string& out, std::int64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out.append(buf, end);
}

void write_integer(std::string& out, std::uint64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  out.append(buf, end);
}

}  // namespace ov
