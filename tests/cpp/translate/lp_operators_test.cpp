// The one operator scanner of constraint texts: which operator a text reads
// as (the first of the preference list that occurs at all) and where, and
// whether the text is complete (that operator occurs once), on texts longer
// than one block of the scanner, with runs of '=' and operators at its ends.
#include <gtest/gtest.h>

#include <string>

#include "translate/model/lp/parser.h"

namespace ov::lp::reading {
namespace {

struct Case {
  std::string text;
  OperatorKind kind;
  std::size_t at;
  bool complete;
};

class OperatorScanner : public ::testing::TestWithParam<Case> {};

TEST_P(OperatorScanner, FindsThePreferredOperator) {
  const Case& c = GetParam();
  OperatorCounts counts;
  counts.add(c.text);
  const FoundOperator found = counts.found();
  ASSERT_NE(found.op, nullptr);
  EXPECT_EQ(found.op->kind, c.kind);
  EXPECT_EQ(found.op, &operator_of(c.kind));
  EXPECT_EQ(found.at, c.at);
  EXPECT_EQ(counts.complete(), c.complete);
}

const std::string kLong(40, 'x');  // past a block of sixteen bytes

INSTANTIATE_TEST_SUITE_P(
    Texts, OperatorScanner,
    ::testing::Values(Case{"x <= 1", OperatorKind::LessEqual, 2, true},
                      Case{"x >= 1", OperatorKind::GreaterEqual, 2, true},
                      Case{"x = 1", OperatorKind::Equal, 2, true}, Case{"x < 1", OperatorKind::Less, 2, true},
                      Case{"x > 1", OperatorKind::Greater, 2, true},
                      Case{"x == 1", OperatorKind::EqualEqual, 2, true},
                      // A run of three '=' holds one "==" and three "=".
                      Case{"x === 1", OperatorKind::EqualEqual, 2, true},
                      Case{"x ==== 1", OperatorKind::EqualEqual, 2, false},
                      // "<=" is preferred to a "=" before it, "==" to anything.
                      Case{"x = y <= 1", OperatorKind::LessEqual, 6, true},
                      Case{"x <= y == 1", OperatorKind::EqualEqual, 7, true},
                      Case{"x <== 1", OperatorKind::EqualEqual, 3, true},
                      Case{"x <= 1 <= 2", OperatorKind::LessEqual, 2, false},
                      Case{"x < y <= 1", OperatorKind::LessEqual, 6, true},
                      Case{kLong + " >= 1", OperatorKind::GreaterEqual, 41, true},
                      Case{kLong + "<", OperatorKind::Less, 40, true},
                      Case{"=" + kLong, OperatorKind::Equal, 0, true}));

TEST(OperatorScanner, TextWithoutOperator) {
  OperatorCounts counts;
  counts.add("x + y " + kLong);
  EXPECT_EQ(counts.found().op, nullptr);
  EXPECT_FALSE(counts.complete());
}

// Lines joined by a blank count as the sum of their counts.
TEST(OperatorScanner, LinesAddUp) {
  OperatorCounts counts;
  counts.add("c: x +");
  EXPECT_FALSE(counts.complete());
  counts.add("y <");
  EXPECT_TRUE(counts.complete());
  counts.add("<= 2 <= 3");
  EXPECT_FALSE(counts.complete());
}

TEST(Digits, LeadingDigits) {
  struct Row {
    const char* text;
    std::uint64_t value;
    std::size_t length;
  };
  for (const Row& r : {Row{"", 0, 0}, Row{"7", 7, 1}, Row{"0012", 12, 4}, Row{"12.5", 12, 2}, Row{"x1", 0, 0},
                       Row{"999999999999999", 999999999999999u, 15}}) {
    const detail::DigitRun run = detail::leading_digits(r.text);
    EXPECT_EQ(run.value, r.value) << r.text;
    EXPECT_EQ(run.length, r.length) << r.text;
  }
}

}  // namespace
}  // namespace ov::lp::reading
