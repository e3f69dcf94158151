// Row layout: the worked examples, cuts by line length and by a line that
// stops early, metadata positions and labels, missing per-sample lists,
// minimum widths by kind, and labels too wide for the line.
#include "io/sol/row_layout.h"

#include <gtest/gtest.h>

#include "example_solution.h"

namespace ov {
namespace {

using testing_util::Col;
using testing_util::example_solution;
using testing_util::kExampleSummary;
using testing_util::make_solution;

// Builds options for the row layout from the given limits. Fields not named here keep their
// defaults. max_var_name_len caps the label column.
PrintOptions row_options(std::uint64_t max_line_len, std::uint64_t max_col_len, std::uint64_t max_lines,
                         std::uint64_t max_var_name_len, MetadataPosition position) {
  PrintOptions o;
  o.layout = Layout::Row;
  o.max_line_len = max_line_len;
  o.max_col_len = max_col_len;
  o.max_lines = max_lines;
  o.max_var_name_len = max_var_name_len;
  o.show_metadata = position;
  return o;
}

// Returns the render up to the start of the summary. When the summary is missing, the EXPECT_NE
// fails and substr returns the whole text.
std::string table(const Solution& s, const PrintOptions& o) {
  std::string text = sol::render_rows(s, o);
  std::size_t summary = text.find("\n\nTotal samples: ");
  EXPECT_NE(summary, std::string::npos);
  return text.substr(0, summary);
}

// Builds n box-drawing horizontal lines. Each is one character wide but three bytes in UTF-8, so n
// counts characters.
std::string rule(std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += "\u2500";
  return r;
}

// The samples appear in the order s1, s0, s2. The label column is 10 wide ("raw energy") and each
// cell takes 5 plus a space: 10 + 3 × 6 = 28, which is the rule's length.
TEST(RowLayout, WorkedExample) {
  EXPECT_EQ(sol::render_rows(example_solution(), row_options(80, 5, 10, 10, MetadataPosition::After)),
            "         x     0     1     1\n"
            "         y    -3     2    10\n"
            "         z  2.25   0.5 100.0\n" +
                rule(28) +
                "\n"
                "  feasible     t     t     f\n"
                "raw energy  -2.0   1.5   3.0\n"
                " objective  -2.0   1.5   3.0\n"
                "     count     1     2     1" +
                kExampleSummary);
}

// 10 + 6 = 16 for the first sample, and " ..." brings the line to exactly 20. A second sample
// would need 22.
TEST(RowLayout, NarrowLinesShowFewerSamples) {
  EXPECT_EQ(table(example_solution(), row_options(20, 5, 10, 10, MetadataPosition::After)),
            "         x     0 ...\n"
            "         y    -3 ...\n"
            "         z  2.25 ...\n" +
                rule(20) +
                "\n"
                "  feasible     t ...\n"
                "raw energy  -2.0 ...\n"
                " objective  -2.0 ...\n"
                "     count     1 ...");
}

// With max_lines 2, only two of the three variables show, followed by "...". A name length of 3
// cuts the metadata labels to "fea", "raw", "obj" and "cou". The rule is 3 + 3 × 6 = 21.
TEST(RowLayout, MoreVariablesThanLinesAndMetadataFirst) {
  EXPECT_EQ(table(example_solution(), row_options(80, 5, 2, 3, MetadataPosition::Before)),
            "fea     t     t     f\n"
            "raw  -2.0   1.5   3.0\n"
            "obj  -2.0   1.5   3.0\n"
            "cou     1     2     1\n" +
                rule(21) +
                "\n"
                "  x     0     1     1\n"
                "  y    -3     2    10\n"
                "...");
  // With metadata after, the "..." of the cut variable lines comes before the rule, and the rule
  // again spans 28.
  EXPECT_EQ(table(example_solution(), row_options(80, 5, 2, 10, MetadataPosition::After)),
            "         x     0     1     1\n"
            "         y    -3     2    10\n"
            "...\n" +
                rule(28) +
                "\n"
                "  feasible     t     t     f\n"
                "raw energy  -2.0   1.5   3.0\n"
                " objective  -2.0   1.5   3.0\n"
                "     count     1     2     1");
}

// Hidden metadata drops both the rule and the metadata lines. The label column takes the width of
// the longest name, 8 for "longname".
TEST(RowLayout, HiddenMetadataAndMinimumWidths) {
  Solution s = make_solution({Col{"longname", ColumnKind::Binary, {1}}, Col{"r", ColumnKind::Real, {12.5}}});
  EXPECT_EQ(table(s, row_options(80, 5, 10, 10, MetadataPosition::Hide)),
            "longname     1\n"
            "       r  12.5");
  // A real column has no width in the first line: its cells get 4 even
  // with a smaller column length.
  Solution r = make_solution({Col{"r", ColumnKind::Real, {12.5, 0.25}}});
  // With a column length of 2, the real cells still come out 4 wide: "12.5" and "0.25".
  EXPECT_EQ(table(r, row_options(80, 2, 10, 10, MetadataPosition::Hide)), "r 12.5 0.25");
}

// Each sample column gets its own width: 0.1 needs 3 and 1/3 at length 8 needs 8, so the line is
// 10 + 4 + 9 = 23. Missing feasibility, energy and objective lists print "?". The counts are
// always present.
TEST(RowLayout, MissingListsAndWiderCells) {
  Solution s = make_solution({Col{"r", ColumnKind::Real, {0.1, 1.0 / 3.0}}}, {1, 1});
  EXPECT_EQ(table(s, row_options(80, 8, 10, 10, MetadataPosition::After)),
            "         r 0.1 0.333333\n" + rule(23) +
                "\n"
                "  feasible   ?        ?\n"
                "raw energy   ?        ?\n"
                " objective   ?        ?\n"
                "     count   1        1");
}

TEST(RowLayout, AnEarlyStopCutsEveryLine) {
  // The count line stops at the third sample (its second cell is wide), and
  // with it every line.
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0, 1}}}, {1, 123456789, 1});
  // Only feasibility is given, so the raw energy and objective lines show "?".
  s.feasible = FlagList{true, false, false};
  // Every line, and the rule too, ends after the first sample: "x 1 ..." is 7 characters, which is
  // the rule's length.
  EXPECT_EQ(table(s, row_options(16, 1, 10, 1, MetadataPosition::After)),
            "x 1 ...\n" + rule(7) +
                "\n"
                "f t ...\n"
                "r ? ...\n"
                "o ? ...\n"
                "c 1 ...");
}

TEST(RowLayout, LabelsWiderThanTheLineStillRender) {
  // The labels need 10 + 4 > 12: only the label column stays, and overruns.
  EXPECT_EQ(table(example_solution(), row_options(12, 5, 10, 10, MetadataPosition::After)),
            "         x ...\n"
            "         y ...\n"
            "         z ...\n" +
                rule(14) +
                "\n"
                "  feasible ...\n"
                "raw energy ...\n"
                " objective ...\n"
                "     count ...");
  // Cells wider than the whole line stop every line at its first sample,
  // also for column lengths far above 65535.
  EXPECT_EQ(table(example_solution(), row_options(20, 30, 10, 10, MetadataPosition::Hide)),
            "x ...\ny ...\nz ...");
  // A column length of 100000 cuts the lines exactly as a length of 30 does.
  EXPECT_EQ(table(example_solution(), row_options(80, 100000, 10, 10, MetadataPosition::Hide)),
            "x ...\ny ...\nz ...");
}

// The name is cut to two characters, "αβ", which is four bytes. The spin cells take width 2,
// giving " 1" and "-1".
TEST(RowLayout, NamesAreCutByCharacters) {
  Solution s = make_solution({Col{"\u03b1\u03b2\u03b3\u03b4", ColumnKind::Spin, {1, -1}}});
  EXPECT_EQ(table(s, row_options(80, 2, 10, 2, MetadataPosition::Hide)), "\u03b1\u03b2  1 -1");
}

// With metadata after, the missing variable part leaves an empty first line. The rule spans only
// the 10-wide label column, and the labels carry no cells. Hidden metadata leaves nothing.
TEST(RowLayout, NoColumns) {
  EXPECT_EQ(table(Solution(), row_options(80, 5, 10, 10, MetadataPosition::After)),
            "\n" + rule(10) +
                "\n"
                "  feasible\n"
                "raw energy\n"
                " objective\n"
                "     count");
  EXPECT_EQ(table(Solution(), row_options(80, 5, 10, 10, MetadataPosition::Hide)), "");
}

}  // namespace
}  // namespace ov
