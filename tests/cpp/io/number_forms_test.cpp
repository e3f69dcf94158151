// The four number forms against the table of examples (every row, every
// form), the special values in every form, the integer exponent form, the
// zero rule, and digit counts past the exactly representable ones.
#include "io/number_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace ov {
namespace {

// Runs one writer on a fresh empty string and returns what it produced, so each expectation sees
// the text of that single call alone.
template <class F>
std::string text_of(F write) {
  std::string out;
  write(out);
  return out;
}

// One row of the table: the input value and its expected text in the plain, debug, two-digit fixed
// and two-digit exponent forms.
struct FormsCase {
  double x;
  const char* plain;
  const char* debug;
  const char* fixed2;
  const char* exponent2;
};

class NumberForms : public ::testing::TestWithParam<FormsCase> {};

// Every writer is run on the same row, so a row fails if any one of the four forms differs.
TEST_P(NumberForms, MatchTheTable) {
  const FormsCase& c = GetParam();
  EXPECT_EQ(text_of([&](std::string& o) { write_plain_number(o, c.x); }), c.plain);
  EXPECT_EQ(text_of([&](std::string& o) { write_debug_number(o, c.x); }), c.debug);
  EXPECT_EQ(text_of([&](std::string& o) { write_fixed(o, c.x, 2); }), c.fixed2);
  EXPECT_EQ(text_of([&](std::string& o) { write_exponent(o, c.x, 2); }), c.exponent2);
}

// Notable rows: -0.0 keeps its sign in every form, NaN of either sign prints as "NaN", and
// infinities keep their sign. Debug switches to an exponent below 1e-4 (1e-5 gives "1e-5" while
// 1e-4 gives "0.0001") and at 1e16. 2.675 fixes to "2.67" because the nearest double lies just
// below 2.675.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberForms,
    ::testing::Values(
        FormsCase{3.0, "3", "3.0", "3.00", "3.00e0"},
        FormsCase{0.0, "0", "0.0", "0.00", "0.00e0"},
        FormsCase{-0.0, "-0", "-0.0", "-0.00", "-0.00e0"},
        FormsCase{0.5, "0.5", "0.5", "0.50", "5.00e-1"},
        FormsCase{1e-7, "0.0000001", "1e-7", "0.00", "1.00e-7"},
        FormsCase{1e-5, "0.00001", "1e-5", "0.00", "1.00e-5"},
        FormsCase{1e-4, "0.0001", "0.0001", "0.00", "1.00e-4"},
        FormsCase{1.5e-7, "0.00000015", "1.5e-7", "0.00", "1.50e-7"},
        FormsCase{0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30", "3.00e-1"},
        FormsCase{2.675, "2.675", "2.675", "2.67", "2.67e0"},
        FormsCase{1234.5, "1234.5", "1234.5", "1234.50", "1.23e3"},
        FormsCase{123456.0, "123456", "123456.0", "123456.00", "1.23e5"},
        FormsCase{1e16, "10000000000000000", "1e16", "10000000000000000.00", "1.00e16"},
        FormsCase{1e20, "100000000000000000000", "1e20", "100000000000000000000.00", "1.00e20"},
        FormsCase{std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN", "NaN", "NaN"},
        FormsCase{-std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN", "NaN", "NaN"},
        FormsCase{std::numeric_limits<double>::infinity(), "inf", "inf", "inf", "inf"},
        FormsCase{-std::numeric_limits<double>::infinity(), "-inf", "-inf", "-inf", "-inf"}));

// The double nearest 1e23 is not exactly 1e23, yet the text is 1 and 23 zeros: the plain form pads
// the shortest round-trip digits with zeros instead of printing the exact binary value.
TEST(NumberForms, PlainFormNeverUsesAnExponent) {
  EXPECT_EQ(number_text(1e23), "1" + std::string(23, '0'));
  EXPECT_EQ(number_text(-2.5), "-2.5");
}

// 0.125, 0.375, 2.5 and 3.5 are exact in binary, so they are true ties and go to the even digit.
// -0.001 rounds to zero but keeps its minus sign. 1e-300 shows that a three-digit exponent is
// written as is.
TEST(NumberForms, FixedAndExponentRoundTiesToEven) {
  EXPECT_EQ(text_of([](std::string& o) { write_fixed(o, 0.125, 2); }), "0.12");
  EXPECT_EQ(text_of([](std::string& o) { write_fixed(o, 0.375, 2); }), "0.38");
  EXPECT_EQ(text_of([](std::string& o) { write_fixed(o, 2.5, 0); }), "2");
  EXPECT_EQ(text_of([](std::string& o) { write_fixed(o, 3.5, 0); }), "4");
  EXPECT_EQ(text_of([](std::string& o) { write_fixed(o, -0.001, 2); }), "-0.00");
  EXPECT_EQ(text_of([](std::string& o) { write_exponent(o, 125.0, 1); }), "1.2e2");
  EXPECT_EQ(text_of([](std::string& o) { write_exponent(o, 1.5, 0); }), "2e0");
  EXPECT_EQ(text_of([](std::string& o) { write_exponent(o, 1e-300, 0); }), "1e-300");
}

// Asks for far more digits than the double carries, to check that the digits past its exact
// expansion come out as zeros rather than noise.
TEST(NumberForms, DigitsPastTheExactOnesAreZeros) {
  std::string fixed = text_of([](std::string& o) { write_fixed(o, 0.1, 2000); });
  // 2002 is "0." plus the 2000 requested fraction digits.
  ASSERT_EQ(fixed.size(), 2002u);
  EXPECT_EQ(fixed.substr(0, 22), "0.10000000000000000555");
  EXPECT_EQ(fixed.find_last_not_of('0'), 56u);  // 0.1 has 55 exact fraction digits
  // 0.5 is exact, so all 1500 fraction digits of its mantissa are zeros.
  std::string exp = text_of([](std::string& o) { write_exponent(o, 0.5, 1500); });
  EXPECT_EQ(exp, "5." + std::string(1500, '0') + "e-1");
}

// 9999999999999998.0 stays in fixed form while 1e16 in the table switches. The smallest subnormal
// and the largest finite double print their shortest digits in exponent form.
TEST(NumberForms, DebugFormSwitchesToScientificAtTheLimits) {
  EXPECT_EQ(text_of([](std::string& o) { write_debug_number(o, 9999999999999998.0); }),
            "9999999999999998.0");
  EXPECT_EQ(text_of([](std::string& o) { write_debug_number(o, -1.25e-5); }), "-1.25e-5");
  EXPECT_EQ(text_of([](std::string& o) { write_debug_number(o, 5e-324); }), "5e-324");
  EXPECT_EQ(text_of([](std::string& o) { write_debug_number(o, 1.7976931348623157e308); }),
            "1.7976931348623157e308");
}

// Trailing zeros are dropped and the exponent is the digit count minus one: 123456 has 6 digits,
// giving "1.23456e5", and 120 gives "1.2e2". The int64 minimum prints all 19 digits even though
// its magnitude has no positive int64.
TEST(NumberForms, IntegerExponentKeepsEverySignificantDigit) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  for (const Case& c : {Case{123456, "1.23456e5"}, Case{1000000, "1e6"}, Case{120, "1.2e2"},
                        Case{7, "7e0"}, Case{0, "0e0"}, Case{-123456, "-1.23456e5"},
                        Case{std::numeric_limits<std::int64_t>::min(), "-9.223372036854775808e18"}}) {
    EXPECT_EQ(text_of([&](std::string& o) { write_integer_exponent(o, c.value); }), c.text);
  }
  // The unsigned overload: the uint64 maximum has 20 digits, hence e19.
  EXPECT_EQ(text_of([](std::string& o) {
              write_integer_exponent(o, std::numeric_limits<std::uint64_t>::max());
            }),
            "1.8446744073709551615e19");
}

// Unlike the plain form, which writes -0.0 as "-0", this rule drops the sign of both zeros.
// Nonzero values keep their sign.
TEST(NumberForms, ZeroRuleWritesBothZerosAsZero) {
  EXPECT_EQ(text_of([](std::string& o) { write_number_zero_rule(o, -0.0); }), "0");
  EXPECT_EQ(text_of([](std::string& o) { write_number_zero_rule(o, 0.0); }), "0");
  EXPECT_EQ(text_of([](std::string& o) { write_number_zero_rule(o, -1.5); }), "-1.5");
}

}  // namespace
}  // namespace ov
