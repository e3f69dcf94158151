// Tests of padded strings and the default number text: fixed cases for the
// layout rules and the special values, and a round-trip property over a wide
// spread of doubles that checks the digits are both exact and shortest.
#include "core/util/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ov {
namespace {

// Renders text through the appending write_padded into a fresh string.
std::string padded(std::string_view text, FormatSpec spec) {
  std::string out;
  write_padded(out, text, spec);
  return out;
}

// Takes the fill last, unlike FormatSpec, where it is the first field.
FormatSpec spec_of(Align align, std::optional<std::size_t> width,
                   std::optional<std::size_t> precision = std::nullopt, char32_t fill = U' ') {
  return FormatSpec{fill, align, width, precision};
}

TEST(FormatPadded, AppliesPrecisionWidthAlignmentAndFill) {
  struct Case {
    const char* name;
    std::string_view text;
    FormatSpec spec;
    std::string_view expected;
  };
  // Centering puts the odd pad on the right: width 9 around "ab" leaves 7 pad, 3 left and 4 right.
  // Width never truncates. Precision cuts first and width then pads what is left. The fill is one
  // code point, written as its UTF-8 bytes. In the last case precision 1 keeps the whole four-byte
  // character, and width 4 adds three spaces.
  const Case cases[] = {
      {"no format", "Binary", {}, "Binary"},
      {"default alignment is left", "Binary", spec_of(Align::Unset, 8), "Binary  "},
      {"left", "Binary", spec_of(Align::Left, 8), "Binary  "},
      {"right", "Binary", spec_of(Align::Right, 16), "          Binary"},
      {"center, odd padding goes right", "ab", spec_of(Align::Center, 9), "   ab    "},
      {"center, even padding", "ab", spec_of(Align::Center, 6), "  ab  "},
      {"wider text is not cut", "Binary", spec_of(Align::Right, 3), "Binary"},
      {"width equal to length", "Binary", spec_of(Align::Center, 6), "Binary"},
      {"width zero", "Binary", spec_of(Align::Right, 0), "Binary"},
      {"precision cuts", "Binary", spec_of(Align::Unset, std::nullopt, 3), "Bin"},
      {"precision zero", "Binary", spec_of(Align::Unset, std::nullopt, 0), ""},
      {"precision beyond length", "Binary", spec_of(Align::Unset, std::nullopt, 40), "Binary"},
      {"precision then width pads the cut text", "Binary", spec_of(Align::Right, 6, 2), "    Bi"},
      {"empty text padded", "", spec_of(Align::Center, 3), "   "},
      {"ascii fill", "x", spec_of(Align::Right, 4, std::nullopt, U'*'), "***x"},
      {"two-byte fill", "x", spec_of(Align::Center, 4, std::nullopt, U'\u00B7'),
       "\u00B7x\u00B7\u00B7"},
      {"four-byte fill", "x", spec_of(Align::Left, 3, std::nullopt, U'\U0001F600'),
       "x\U0001F600\U0001F600"},
      // Widths and precisions count characters, not bytes.
      {"width counts characters", "h\u00E9llo", spec_of(Align::Right, 7), "  h\u00E9llo"},
      {"precision counts characters", "h\u00E9llo", spec_of(Align::Unset, std::nullopt, 2),
       "h\u00E9"},
      {"precision keeps a whole multibyte character", "\U0001F600\u00E9a",
       spec_of(Align::Left, 4, 1), "\U0001F600   "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(padded(c.text, c.spec), c.expected);
  }
}

TEST(FormatPadded, AppendsToExistingText) {
  std::string out = "[";
  write_padded(out, "ab", spec_of(Align::Right, 4));
  // write_number appends the default number text right after the padded text.
  write_number(out, 2.5);
  EXPECT_EQ(out, "[  ab2.5");
}

TEST(FormatNumber, WritesPositionalShortestText) {
  struct Case {
    double value;
    std::string expected;
  };
  // Text is positional with the shortest digits that read back, never an exponent. So 1e21, the
  // maximum and the smallest subnormal are written out in full. The literal 9007199254740993.0
  // rounds to the double 9007199254740992. NaN loses its sign while infinities keep theirs.
  const Case cases[] = {
      {1.0, "1"},
      {-1.0, "-1"},
      {3.0, "3"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0"},
      {0.0, "0"},
      {100.0, "100"},
      {123.456, "123.456"},
      {-0.5, "-0.5"},
      {1e-7, "0.0000001"},
      {1.5e-5, "0.000015"},
      {1e21, "1" + std::string(21, '0')},
      {1e22, "1" + std::string(22, '0')},
      {-1.25e20, "-125" + std::string(18, '0')},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {std::numeric_limits<double>::lowest(), "-17976931348623157" + std::string(292, '0')},
      {std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::min(), "0." + std::string(307, '0') + "22250738585072014"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(number_text(c.value), c.expected);
  }
}

// The significant digits of a positional number text (sign, point and
// leading zeros removed).
std::string significant_digits(const std::string& text) {
  // Skips the sign, the point and zeros before the first nonzero digit, so "0.000015" gives "15".
  std::string digits;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9' && !(digits.empty() && ch == '0')) digits.push_back(ch);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

// Compares bit patterns, so the read-back must be exact and -0.0 does not match 0.0.
bool reads_back(const char* text, double value) {
  return std::bit_cast<std::uint64_t>(std::strtod(text, nullptr)) ==
         std::bit_cast<std::uint64_t>(value);
}

void check_round_trip(double value) {
  std::string text = number_text(value);
  SCOPED_TRACE(text);
  ASSERT_TRUE(reads_back(text.c_str(), value));

  // Positional layout: no exponent, no trailing zeros after a point, no
  // stray point, and a leading zero only directly before the point.
  EXPECT_EQ(text.find_first_of("eE"), std::string::npos);
  std::size_t point = text.find('.');
  if (point != std::string::npos) {
    EXPECT_NE(text.back(), '0');
    EXPECT_NE(text.back(), '.');
  }
  std::size_t first = text[0] == '-' ? 1 : 0;
  // A single "0" passes through the size check, while text such as "05" fails.
  if (text[first] == '0' && text.size() > first + 1) {
    EXPECT_EQ(text[first + 1], '.');
  }

  // Shortest: one significant digit fewer, correctly rounded, no longer
  // reads back to the same double.
  std::string digits = significant_digits(text);
  if (digits.size() > 1) {
    char shorter[64];
    // With precision n-2, %e prints n-1 significant digits, one before the point. For "123.456",
    // six digits give "1.2346e+02", which must not read back to 123.456.
    std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits.size()) - 2, value);
    EXPECT_FALSE(reads_back(shorter, value)) << "shorter form " << shorter << " also reads back";
  }
}

TEST(FormatNumber, RoundTripsShortestAcrossTheRange) {
  std::vector<double> values;
  // Each power of ten, its negative, 3 and 0.7 times it, and the double just below it toward zero.
  for (int e = -324; e <= 308; ++e) {
    double p = std::pow(10.0, e);
    values.insert(values.end(), {p, -p, 3.0 * p, 0.7 * p, std::nextafter(p, 0.0)});
  }
  // Powers of two in steps of 7 from the smallest subnormal exponent.
  for (int e = -1074; e <= 1023; e += 7) values.push_back(std::ldexp(1.0, e));
  values.insert(values.end(), {std::numeric_limits<double>::max(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::denorm_min(),
                               std::nextafter(std::numeric_limits<double>::min(), 0.0),
                               9007199254740992.0, 9007199254740993.0, 1.0 / 3.0, 2.0 / 3.0});
  // Random bit patterns cover every exponent and mantissa shape.
  std::mt19937_64 rng(20240611);
  while (values.size() < 20000) {
    // Raw 64-bit patterns reinterpreted as doubles; infinities and NaNs are dropped, and the loop
    // fills up to 20000 values.
    double v = std::bit_cast<double>(rng());
    if (std::isfinite(v)) values.push_back(v);
  }
  for (double v : values) {
    check_round_trip(v);
    // A failed ASSERT only returns from check_round_trip, so the loop checks for it and stops at
    // the first fatal failure.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Decimals with few fraction digits take a shortcut; their significant
// digits must be exactly those of the library's shortest form.
TEST(FormatNumber, ShortDecimalsMatchTheShortestDigits) {
  std::mt19937_64 rng(77);
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) {
    // m lies in [-1000000000, 1000000000) and k in 0..11, so v has at most eleven fraction digits.
    // Its neighbours one ulp either way test values just off a short decimal.
    std::int64_t m = static_cast<std::int64_t>(rng() % 2000000000) - 1000000000;
    int k = static_cast<int>(rng() % 12);
    double v = static_cast<double>(m) / std::pow(10.0, k);
    values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)});
  }
  for (double v : {0.1, 0.3, 0.7, 1e-8, 1.5e-8, 1e-9, 123456.78901234, 1125899.90684262, 1.1e7,
                   11258999.06842624, 0.30000000000000004, 2.675, 1e-7 * 3}) {
    values.insert(values.end(), {v, -v});
  }
  for (double v : values) {
    // Zero is skipped because its significant_digits are empty while to_chars gives "0".
    if (v == 0.0) continue;
    std::string text = number_text(v);
    SCOPED_TRACE(text);
    ASSERT_TRUE(reads_back(text.c_str(), v));
    char sci[64];
    // Scientific to_chars without a precision gives the shortest digits that read back. The digits
    // before 'e' are gathered without the point and with trailing zeros trimmed, to match
    // significant_digits.
    auto [end, ec] = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    ASSERT_EQ(ec, std::errc());
    std::string expected;
    for (const char* c = sci; c < end && *c != 'e'; ++c) {
      if (*c >= '0' && *c <= '9') expected += *c;
    }
    while (expected.size() > 1 && expected.back() == '0') expected.pop_back();
    ASSERT_EQ(significant_digits(text), expected);
  }
}

}  // namespace
}  // namespace ov
