// The solution text entry: the plain text is the column table with the
// defaults, print picks the layout it is given, and the reserved mode is
// refused.
#include "io/sol/solution_text.h"

#include <gtest/gtest.h>

#include "example_solution.h"
#include "io/sol/column_layout.h"
#include "io/sol/row_layout.h"

namespace ov {
namespace {

using testing_util::example_solution;

std::string text_of(const Solution& s, const FormatMode& mode) {
  std::string out;
  sol::fmt_solution_str(s, mode, out);
  return out;
}

TEST(SolutionText, PlainIsTheDefaultColumnTable) {
  Solution s = example_solution();
  PrintOptions column;
  EXPECT_EQ(text_of(s, FormatMode::plain()), text_of(s, FormatMode::print(column)));
  EXPECT_EQ(text_of(s, FormatMode::plain()), sol::render_columns(s, column));
  EXPECT_EQ(text_of(s, FormatMode::plain()).substr(0, 11), "x  y     z ");
  EXPECT_EQ(text_of(s, FormatMode::plain()).back(), '3');  // no line break after the summary
}

TEST(SolutionText, PrintPicksTheLayout) {
  Solution s = example_solution();
  PrintOptions row;
  row.layout = Layout::Row;
  row.max_line_len = 20;
  EXPECT_EQ(text_of(s, FormatMode::print(row)), sol::render_rows(s, row));
  EXPECT_EQ(text_of(s, FormatMode::print(row)).substr(0, 20), "         x     0 ...");
}

TEST(SolutionText, ReservedModeIsRefused) {
  std::string out;
  try {
    sol::fmt_solution_str(example_solution(), FormatMode::reserved(), out);
    FAIL();
  } catch (const InternalFailure& f) {
    EXPECT_STREQ(f.what(), "not yet implemented");
  }
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace ov
