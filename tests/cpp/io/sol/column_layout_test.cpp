// Column layout: the worked examples, the cut of variable columns in both of
// its forms, metadata positions, missing per-sample lists, name cuts by
// characters, and options at the edges of what print accepts.
#include "io/sol/column_layout.h"

#include <gtest/gtest.h>

#include "example_solution.h"

namespace ov {
namespace {

using testing_util::Col;
using testing_util::example_solution;
using testing_util::kExampleSummary;
using testing_util::make_solution;

PrintOptions options(std::uint64_t max_line_len, std::uint64_t max_col_len, std::uint64_t max_lines,
                     MetadataPosition position) {
  PrintOptions o;
  o.max_line_len = max_line_len;
  o.max_col_len = max_col_len;
  o.max_lines = max_lines;
  o.show_metadata = position;
  return o;
}

std::string table(const Solution& s, const PrintOptions& o) {
  std::string text = sol::render_columns(s, o);
  std::size_t summary = text.find("\n\nTotal samples: ");
  EXPECT_NE(summary, std::string::npos);
  return text.substr(0, summary);
}

TEST(ColumnLayout, WorkedExampleWithDefaults) {
  EXPECT_EQ(sol::render_columns(example_solution(), PrintOptions{}),
            std::string("x  y     z │ feas  raw  obj count\n"
                        "0 -3  2.25 │    t -2.0 -2.0     1\n"
                        "1  2   0.5 │    t  1.5  1.5     2\n"
                        "1 10 100.0 │    f  3.0  3.0     1") +
                kExampleSummary);
}

TEST(ColumnLayout, CutColumns) {
  struct Case {
    std::uint64_t max_line_len;
    const char* text;
  };
  const Case cases[] = {
      // z does not fit and neither does "..." in its place: y goes too.
      {30, "feas  raw  obj count │ x    \n"
           "   t -2.0 -2.0     1 │ 0 ...\n"
           "   t  1.5  1.5     2 │ 1 ...\n"
           "..."},
      // "..." fits in place of z.
      {31, "feas  raw  obj count │ x  y    \n"
           "   t -2.0 -2.0     1 │ 0 -3 ...\n"
           "   t  1.5  1.5     2 │ 1  2 ...\n"
           "..."},
      // Below the metadata width: no variable header at all, lines overrun.
      {10, "feas  raw  obj count │\n"
           "   t -2.0 -2.0     1 │ ...\n"
           "   t  1.5  1.5     2 │ ...\n"
           "..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table(example_solution(), options(c.max_line_len, 5, 2, MetadataPosition::Before)), c.text)
        << c.max_line_len;
  }
}

TEST(ColumnLayout, FirstColumnReplacedByDots) {
  Solution s = make_solution({Col{"z", ColumnKind::Real, {100.0, 0.5}}});
  EXPECT_EQ(table(s, options(5, 5, 10, MetadataPosition::Hide)), "   \n...\n...");
}

TEST(ColumnLayout, NoColumns) {
  Solution s;
  EXPECT_EQ(sol::render_columns(s, options(80, 5, 10, MetadataPosition::Before)),
            "feas raw obj count │\n\nTotal samples: 0\nUnique samples: 0\nTotal variables: 0");
  EXPECT_EQ(table(s, options(80, 5, 10, MetadataPosition::After)), "│ feas raw obj count");
  EXPECT_EQ(table(s, options(80, 5, 10, MetadataPosition::Hide)), "");
}

TEST(ColumnLayout, MissingListsShowQuestionMarks) {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0}}}, {3, 1});
  EXPECT_EQ(table(s, PrintOptions{}),
            "x │ feas raw obj count\n"
            "1 │    ?   ?   ?     3\n"
            "0 │    ?   ?   ?     1");
}

TEST(ColumnLayout, HeadersAreCutByCharacters) {
  Solution s = make_solution({Col{"alpha", ColumnKind::Binary, {1}},
                              Col{"\u03b1\u03b2\u03b3\u03b4", ColumnKind::Spin, {-1}},
                              Col{"s", ColumnKind::Spin, {1}}});
  EXPECT_EQ(table(s, options(80, 3, 10, MetadataPosition::Hide)),
            "alp \u03b1\u03b2\u03b3  s\n"
            "  1  -1  1");
}

TEST(ColumnLayout, SmallAndHugeCellWidthsRender) {
  Solution s = example_solution();
  EXPECT_EQ(table(s, options(80, 1, 10, MetadataPosition::After)),
            "x    y    z │ feas  raw  obj count\n"
            "0 -3e0  2e0 │    t -2e0 -2e0     1\n"
            "1    2 5e-1 │    t  2e0  2e0     2\n"
            "1  1e1  1e2 │    f  3e0  3e0     1");
  // Widths far above 65535: the cells need no padding, so the table is the
  // default one.
  EXPECT_EQ(sol::render_columns(s, options(80, 100000, 10, MetadataPosition::After)),
            sol::render_columns(s, PrintOptions{}));
}

TEST(ColumnLayout, ShortCountsAreInternalFailures) {
  Solution s = example_solution();
  s.counts.pop_back();
  EXPECT_THROW(sol::render_columns(s, PrintOptions{}), InternalFailure);
}

}  // namespace
}  // namespace ov
