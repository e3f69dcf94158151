// The summary lines of every table and the solution's repr: totals, timing
// lines, every field of the repr with and without its optional lists, the
// runtime of a timing that ends before it starts, and the reserved mode.
#include "io/sol/solution_repr.h"
#include "io/sol/summary.h"

#include <gtest/gtest.h>

#include "example_solution.h"

namespace ov {
namespace {

using testing_util::Col;
using testing_util::make_solution;

// The plain mode is the default. The text is written into a fresh string.
std::string repr_of(const Solution& s, FormatMode mode = FormatMode::plain()) {
  std::string out;
  sol::fmt_solution_repr(s, mode, out);
  return out;
}

// Total samples sums the counts (3 + 1 = 4). Unique samples counts the rows (2), and total
// variables counts the columns.
TEST(SummaryLines, TotalsAndTiming) {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0}}, Col{"y", ColumnKind::Binary, {0, 1}}},
                             {3, 1});
  EXPECT_EQ(sol::write_summary(s), "\n\nTotal samples: 4\nUnique samples: 2\nTotal variables: 2");
  // Start at 10 s and stop at 11.5 s give "Total: 1.5s". The QPU line appears only once qpu is
  // set.
  s.timing = Timing{SystemTime{10, 0}, SystemTime{11, 500000000}, std::nullopt};
  EXPECT_EQ(sol::write_summary(s),
            "\n\nTotal samples: 4\nUnique samples: 2\nTotal variables: 2\n\nTiming:\nTotal: 1.5s");
  s.timing->qpu = 0.25;
  EXPECT_EQ(sol::write_summary(s), "\n\nTotal samples: 4\nUnique samples: 2\nTotal variables: 2"
                                   "\n\nTiming:\nTotal: 1.5s\nQPU: 0.25s");
  // A stop before the start prints "Total: 0s" rather than a negative time.
  s.timing = Timing{SystemTime{11, 0}, SystemTime{10, 0}, std::nullopt};
  EXPECT_EQ(sol::write_summary(s).substr(sol::write_summary(s).find("Timing")), "Timing:\nTotal: 0s");
  EXPECT_EQ(sol::write_summary(Solution()), "\n\nTotal samples: 0\nUnique samples: 0\nTotal variables: 0");
}

// n_samples is the sum of the counts (4). Absent lists print None and empty maps print []. A whole
// objective prints "2", with no fraction.
TEST(SolutionRepr, TwoBinaryVariables) {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0}}, Col{"y", ColumnKind::Binary, {0, 1}}},
                             {3, 1});
  s.obj_values = std::vector<double>{1.5, 2};
  EXPECT_EQ(repr_of(s),
            "Solution(samples=[[1, 0], [0, 1]], obj_values=[1.5, 2], raw_energies=None, counts=[3, 1], "
            "constraints=[], variable_bounds=[], feasible=None, runtime=None, n_samples=4, "
            "variable_names=[x, y], sense=Minimize)");
  // The print mode gives the same text.
  EXPECT_EQ(repr_of(s, FormatMode::print(PrintOptions{})), repr_of(s));
}

// Real sample values keep ".0" ("3.0") while binary ones print as integers. Variable bounds are
// given per sample in column order (x, then r), so sample 1 gives [True, False]. The runtime 2 is
// stop minus start.
TEST(SolutionRepr, FlagsRealsAndRuntime) {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0}}, Col{"r", ColumnKind::Real, {3, -0.5}}},
                             {1, 1}, Sense::Max);
  s.obj_values = std::vector<double>{3, 0.5};
  s.raw_energies = std::vector<double>{-1, 2.25};
  s.feasible = FlagList{true, false};
  s.constraints.insert("c1", FlagList{true, false});
  s.variable_bounds.insert("r", FlagList{true, false});
  s.variable_bounds.insert("x", FlagList{true, true});
  s.timing = Timing{SystemTime{0, 0}, SystemTime{2, 0}, std::nullopt};
  EXPECT_EQ(repr_of(s),
            "Solution(samples=[[1, 3.0], [0, -0.5]], obj_values=[3, 0.5], raw_energies=[-1, 2.25], "
            "counts=[1, 1], constraints=[{c1: True}, {c1: False}], "
            "variable_bounds=[[True, True], [True, False]], feasible=[True, False], runtime=2, "
            "n_samples=2, variable_names=[x, r], sense=Maximize)");
  // Here, unlike the summary, a stop before the start puts the error text into the runtime field
  // instead of printing zero, and the repr is still produced.
  s.timing = Timing{SystemTime{5, 0}, SystemTime{4, 0}, std::nullopt};
  std::string text = repr_of(s);
  EXPECT_NE(text.find("runtime=internal OrvoModel error: 'second time provided was later than self',"),
            std::string::npos)
      << text;
}

// Constraints are listed per sample, so with no samples a constraint with an empty list still
// gives [].
TEST(SolutionRepr, NoColumns) {
  Solution s;
  s.constraints.insert("c1", FlagList{});
  EXPECT_EQ(repr_of(s),
            "Solution(samples=[], obj_values=None, raw_energies=None, counts=[], constraints=[], "
            "variable_bounds=[], feasible=None, runtime=None, n_samples=0, variable_names=[], "
            "sense=Minimize)");
}

// A bound named after no column, or a constraint list shorter than the samples, makes the repr
// throw.
TEST(SolutionRepr, BrokenFlagListsAreInternalFailures) {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0}}});
  s.variable_bounds.insert("y", FlagList{true, true});
  EXPECT_THROW(repr_of(s), InternalFailure);
  Solution t = make_solution({Col{"x", ColumnKind::Binary, {1, 0}}});
  t.constraints.insert("c", FlagList{true});
  EXPECT_THROW(repr_of(t), InternalFailure);
}

// The reserved mode prints the structure itself: binary values as floats ("1.0"), optional lists
// as Some or None, and the sense as Min.
TEST(SolutionRepr, ReservedModeIsStructural) {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1}}});
  s.raw_energies = std::vector<double>{1e-7};
  EXPECT_EQ(repr_of(s, FormatMode::reserved()),
            "Solution { samples: {\"x\": SampleColumn { kind: Binary, values: [1.0] }}, counts: [1], "
            "raw_energies: Some([1e-7]), obj_values: None, feasible: None, constraints: {}, "
            "variable_bounds: {}, timing: None, sense: Min }");
}

}  // namespace
}  // namespace ov
