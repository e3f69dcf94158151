// The number forms of every text the system renders. The plain form (shortest
// round-trip digits placed positionally, never an exponent) is the default
// number text of core/util/format.h; this file adds the debug form of the
// structural texts, the fixed-decimals and exponent forms of the width-limited
// table cells (exact value, rounded ties to even), the exponent form of
// integers, and the zero rule of bounds and right-hand sides. NaN prints
// "NaN" and the infinities "inf" and "-inf" in every form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/util/format.h"

namespace ov {

// A double's exact decimal expansion ends within 1074 fraction digits and 767
// significant digits: every digit asked for beyond this many is a 0.
inline constexpr std::size_t kMaxExactDecimals = 1100;

// The plain form: `write_number`.
inline void write_plain_number(std::string& out, double x) { write_number(out, x); }

// Zero of either sign as "0", any other value in the plain form.
void write_number_zero_rule(std::string& out, double x);

// "0.0", "-0.0"; the plain form with ".0" added for 1e-4 <= |x| < 1e16;
// otherwise the shortest digits in scientific form ("1.5e-7", "1e16").
void write_debug_number(std::string& out, double x);

// The exact value rounded to `decimals` places after the point, ties to even,
// never an exponent; no point when `decimals` is 0. A set sign bit gives "-"
// (so -0.001 with 2 decimals is "-0.00").
void write_fixed(std::string& out, double x, std::size_t decimals);

// One digit, then "." and `decimals` digits when `decimals` > 0, then "e" and
// the decimal exponent without "+" or leading zeros: 1234.5 with 2 decimals is
// "1.23e3". The digits are the exact value rounded ties to even.
void write_exponent(std::string& out, double x, std::size_t decimals);

// Integers with every significant digit: the first digit, "." and the rest
// without trailing zeros when any remain, "e" and the number of digits after
// the first: 123456 is "1.23456e5", 1000000 is "1e6", 0 is "0e0".
void write_integer_exponent(std::string& out, std::int64_t value);
void write_integer_exponent(std::string& out, std::uint64_t value);

// Decimal digits, "-" for negative values, no grouping.
void write_integer(std::string& out, std::int64_t value);
void write_integer(std::string& out, std::uint64_t value);

}  // namespace ov
