/*
 * Checks the text forms of passes. fmt_display and display draw a tree with an icon for each pass
 * kind: pipelines indent their passes by two columns, and an if-else lays out its two branches
 * side by side. debug prints a nested, struct-like form, and display_width counts terminal
 * columns. Expected strings are built from the icon and box-drawing constants, with sp and rules
 * counting columns.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "test_passes.h"
#include "transform/base/display_width.h"

namespace ov {
namespace {

using namespace transform_test;

// Each call makes a fresh trace, since only the name shows in the rendered text.
Pass tp(const char* name) { return transform({.name = name}, new_trace()); }

std::string sp(std::size_t n) { return std::string(n, ' '); }
// n rule characters, each one column wide by display_width.
std::string rules(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "\u2500";
  return out;
}
// Icon prefixes include their trailing space. kGear and kDrum carry a variation selector that
// takes no column.
const std::string kGear = "\u2699\uFE0F ";
const std::string kLens = "\U0001F50E ";
const std::string kDrum = "\U0001F6E2\uFE0F ";
const std::string kQuestion = "\u2754 ";
const std::string kCheck = "\u2714";
const std::string kCross = "\u274C";
const std::string kTop = "\u2510";
const std::string kBottom = "\u2514";
const std::string kTee = "\u251C";

struct RenderCase {
  const char* title;
  // A closure, so each case builds its passes only when the test runs.
  std::function<std::string()> render;
  std::string expected;
};

class RenderTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, Text) { EXPECT_EQ(GetParam().render(), GetParam().expected); }

std::string display(Pass p) { return p.display(); }

INSTANTIATE_TEST_SUITE_P(
    Forms, RenderTest,
    ::testing::Values(
        RenderCase{"manager with one transformation", [] { return PassManager(list(tp("change-sense"))).fmt_display(); },
                   "PassManager\n\u2699\uFE0F change-sense"},
        RenderCase{"empty manager", [] { return PassManager().fmt_display(); }, "PassManager\n"},
        RenderCase{"manager of several kinds",
                   [] {
                     return PassManager(list(analysis("a"), Pass(std::make_unique<TestMeta>("m")), tp("t")))
                         .fmt_display();
                   },
                   "PassManager\n\U0001F50E a\n\U0001F9E0 m\n\u2699\uFE0F t"},
        RenderCase{"pipeline", [] { return display(Pass(pipeline(list(analysis("max-bias"), tp("t")), "p"))); },
                   "\U0001F6E2\uFE0F p\n  \U0001F50E max-bias\n  \u2699\uFE0F t"},
        RenderCase{"nested pipeline",
                   [] {
                     return display(
                         Pass(pipeline(list(Pass(pipeline(list(analysis("a"), analysis("b")), "inner")), tp("t")),
                                       "outer")));
                   },
                   "\U0001F6E2\uFE0F outer\n  \U0001F6E2\uFE0F inner\n    \U0001F50E a\n    \U0001F50E b\n"
                   "  \u2699\uFE0F t"},
        RenderCase{"empty pipeline", [] { return display(Pass(pipeline({}, "p"))); }, "\U0001F6E2\uFE0F p\n  "},
        RenderCase{"empty pipeline render", [] { return Pipeline(PassList{}, "p").render(); }, ""},
        RenderCase{"pipeline's own display", [] { return Pipeline(list(tp("t")), "p").fmt_display(); },
                   "\U0001F6E2\uFE0F p\n  \u2699\uFE0F t"},
        RenderCase{"if-else with empty branches", [] { return display(Pass(if_else({}, {}, {}, "choice"))); },
                   "\u2754 choice (empty)"},
        // A 9-byte name beside an 8-byte `then` line: 8 - 9 + 6 rules.
        RenderCase{"if-else columns",
                   [] {
                     // The branch headings take the pipelines' names, yes and no, in place of the
                     // default then and otherwise. Inner passes hang under each heading with tee
                     // and bottom corners.
                     return IfElsePass({}, std::make_unique<SequenceCondition>(std::vector<bool>{}),
                                       pipeline(list(tp("t")), "yes"), pipeline(list(analysis("a"), tp("b")), "no"),
                                       "condition")
                         .render();
                   },
                   kQuestion + "condition " + rules(5) + kTop + "\n" +
                   sp(3) + kBottom + " " + kCheck + "  yes" + sp(6) + kCross + " no" + sp(3) + "\n" +
                   sp(8) + kTee + " " + kGear + "t" + sp(7) + kTee + " " + kLens + "a\n" +
                   sp(8) + kBottom + sp(11) + kBottom + " " + kGear + "b"},
        RenderCase{"if-else with a shorter otherwise",
                   [] { return display(Pass(if_else({}, list(tp("t1"), tp("t2")), list(tp("o")), "c"))); },
                   kQuestion + "c " + rules(14) + kTop + "\n" +
                   sp(3) + kBottom + " " + kCheck + "  then" + sp(6) + kCross + " otherwise\n" +
                   sp(8) + kTee + " " + kGear + "t1" + sp(7) + kBottom + " " + kGear + "o\n" +
                   sp(8) + kBottom + " " + kGear + "t2" + sp(8)},
        // No `then` passes: the widths the layout asks for are negative and count as 0.
        RenderCase{"if-else with an empty then",
                   [] { return display(Pass(if_else({}, {}, list(analysis("a")), "choice!"))); },
                   kQuestion + "choice! " + kTop + "\n" +
                   sp(3) + kBottom + " " + kCheck + "  then" + sp(5) + kCross + " otherwise\n" +
                   sp(11) + kBottom + " " + kLens + "a"},
        RenderCase{"if-else inside a pipeline",
                   [] { return display(Pass(pipeline(list(Pass(if_else({}, list(tp("t")), {}, "c"))), "p"))); },
                   kDrum + "p\n" +
                   sp(2) + kQuestion + "c " + rules(13) + kTop + "\n" +
                   sp(2) + sp(3) + kBottom + " " + kCheck + "  then" + sp(5) + kCross + " otherwise\n" +
                   sp(2) + sp(8) + kBottom + " " + kGear + "t" + sp(8)}),
    [](const auto& info) {
      std::string s = info.param.title;
      // Turns each title into a test name by replacing every non-alphanumeric character with an
      // underscore.
      std::replace_if(s.begin(), s.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return s;
    });

TEST(DebugFormTest, Forms) {
  EXPECT_EQ(tp("x").debug(), "Transformation(TestTransform)");
  // A pipeline's debug form lists its passes and its required and satisfied sets; here satisfied
  // holds the names of its two passes.
  EXPECT_EQ(Pass(pipeline(list(analysis("max-bias"), tp("t")), "p")).debug(),
            "Pipeline(Pipeline { passes: [Analysis(TestAnalysis), Transformation(TestTransform)], required: {}, "
            "satisfied: {\"max-bias\", \"t\"}, name: \"p\", hide_inner: false })");
  // The if-else's requires joins its own 'a' with the otherwise branch's 'q', and the quote inside
  // the name is escaped.
  EXPECT_EQ(Pass(if_else({}, {}, list(analysis("b", 1.0, {"q"})), "c\"1", {"a"})).debug(),
            "IfElse(IfElsePass { requires: [\"a\", \"q\"], condition: SequenceCondition, then: Pipeline { passes: "
            "[], required: {}, satisfied: {}, name: \"then\", hide_inner: false }, otherwise: Pipeline { passes: "
            "[Analysis(TestAnalysis)], required: {\"q\"}, satisfied: {\"b\"}, name: \"otherwise\", hide_inner: "
            "false }, name: \"c\\\"1\" })");
  EXPECT_EQ(PassManager(list(Pass(std::make_unique<TestMeta>("m")))).debug(),
            "PassManager { passes: [MetaAnalysis(TestMeta)] }");
  EXPECT_EQ(PassManager().debug(), "PassManager { passes: [] }");
}

TEST(DisplayWidthTest, Widths) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"\u2699\uFE0F", 1},        // text-default gear, the selector takes no column
      {"\U0001F6E2\uFE0F", 1},    // oil drum likewise
      {"\U0001F50E", 2},          // emoji presentation
      {"\U0001F9E0", 2},
      {"\u2754", 2},
      {"\u274C", 2},
      {"\u2714", 1},
      {"\u2500\u2510\u2514\u251C", 4},
      {"\u6F22\u5B57", 4},        // wide ideographs
      {"e\u0301", 1},             // combining accent
      {"a\tb", 2},                // control characters take no column
      {"a\u200Bb", 2},            // zero width space
      {"\xFF", 1},                // a malformed byte shows as one replacement character
  };
  for (const Case& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;

  std::string s = "\U0001F50E x";
  // Pads with spaces up to 6 columns: the lens counts 2, so the width-4 text gets two spaces. A
  // target below the current width leaves the string as it is.
  pad_to_width(s, 6);
  EXPECT_EQ(s, "\U0001F50E x  ");
  pad_to_width(s, 2);
  EXPECT_EQ(s, "\U0001F50E x  ");
}

}  // namespace
}  // namespace ov
