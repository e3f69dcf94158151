/*
 * Tests reading one sample of a Solution through SampleView: by column index, by variable name or
 * by Variable, and through the SampleSource interface the view provides. Solution's raw per-sample
 * reads and ResultView's per-sample flags and energies are tested as well. Each test builds three
 * samples over a Binary, a Spin and a Real column. A view holds the solution and a sample index
 * and checks that index only when it is read.
 */
#include "core/solution/sample_view.h"

#include <gtest/gtest.h>

#include "core/environment/shared_environment.h"
#include "core/environment/variable.h"
#include "core/solution/solution.h"
#include "solution_test_util.h"

namespace ov {
namespace {

using testing_util::make_solution;
using K = ColumnKind;

// Sample i is the i-th value of each column, so sample 1 is (0, 1, 3.0).
Solution three_samples() {
  return make_solution({{"x", K::Binary, {1, 0, 1}}, {"s", K::Spin, {-1, 1, 1}}, {"r", K::Real, {2.5, 3.0, -1}}});
}

struct GetCase {
  const char* name;
  std::size_t sample;
  SampleKey key;
  std::optional<SampleValue> value;
  const char* error;
};

class SampleGetTest : public ::testing::TestWithParam<GetCase> {};

TEST_P(SampleGetTest, Get) {
  Solution s = three_samples();
  const GetCase& c = GetParam();
  // Out-of-range samples cannot be reached through `sample_at`; build the view directly.
  SampleView view(s, c.sample);
  auto r = view.get(c.key);
  if (c.value) {
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, *c.value);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.error);
  }
}

// The out-of-bounds wording depends on the key. An index key names the number of samples or the
// sample length, while a name key on a missing sample gives the shorter form.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleGetTest,
    ::testing::Values(
        GetCase{"ByIndex", 0, std::size_t{1}, SampleValue::spin(-1), nullptr},
        GetCase{"ByName", 2, std::string("r"), SampleValue::real(-1.0), nullptr},
        GetCase{"SampleByIndex", 5, std::size_t{0}, std::nullopt,
                "index out of bounds: 5, number of samples is 3"},
        GetCase{"ColumnByIndex", 0, std::size_t{4}, std::nullopt,
                "index out of bounds: 4, sample length is 3"},
        GetCase{"SampleByName", 3, std::string("x"), std::nullopt, "index out of bounds: 3, is 3"},
        GetCase{"UnknownName", 0, std::string("q"), std::nullopt, "variable does not exist: q"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleViewTest, GetByVariableReadsItsName) {
  Solution s = three_samples();
  auto env = SharedEnvironment::new_empty();
  Variable r = env.add_variable("r", Vtype::Real, std::nullopt).value();
  Variable q = env.add_variable("q", Vtype::Real, std::nullopt).value();
  SampleView view = *s.sample_at(1);
  EXPECT_EQ(*view.get(r), SampleValue::real(3.0));
  EXPECT_EQ(view.get(q).error().message(), "variable does not exist: q");
  // Once the variable is removed from its environment, the lookup fails with VariableNotExisting,
  // although the solution still has a column r.
  env.remove_variable(r);
  EXPECT_EQ(view.get(r).error().kind(), ErrorKind::VariableNotExisting);
}

TEST(SampleViewTest, ValuesAndText) {
  Solution s = three_samples();
  // sample_at checks the index and gives no view past the last sample.
  EXPECT_FALSE(s.sample_at(3).has_value());
  auto views = s.samples_iter();
  ASSERT_EQ(views.size(), 3u);
  std::string text;
  // Binary and Spin values print as whole numbers and Real values with a fractional part, so 3.0
  // keeps its .0.
  views[0].fmt_values(text);
  EXPECT_EQ(text, "[1, -1, 2.5]");
  text.clear();
  views[1].fmt_values(text);
  EXPECT_EQ(text, "[0, 1, 3.0]");
  EXPECT_EQ(views[2].values(),
            (std::vector<SampleValue>{SampleValue::binary(1), SampleValue::spin(1), SampleValue::real(-1.0)}));
  std::string empty;
  // A solution without columns formats as empty brackets.
  SampleView(Solution(), 0).fmt_values(empty);
  EXPECT_EQ(empty, "[]");
}

TEST(SampleViewTest, ValueByNameIsTheSampleSource) {
  Solution s = three_samples();
  SampleView view(s, 0);
  const SampleSource& source = view;
  EXPECT_EQ(*source.value_by_name("s"), -1.0);
  EXPECT_EQ(source.value_by_name("zz").error().message(), "variable does not exist: zz");
  // Unlike get, value_by_name treats an out-of-range sample as an internal failure, not as an
  // error result.
  EXPECT_THROW((void)SampleView(s, 3).value_by_name("x"), InternalFailure);
}

TEST(SolutionAccessTest, RawReadsAndCounts) {
  Solution s = three_samples();
  // The counts 2 + 3 + 4 give a total_count of 9.
  s.counts = {2, 3, 4};
  EXPECT_EQ(s.total_count(), 9u);
  // value_ref takes the sample and then the column, so sample 2, column r is -1.0.
  // value_ref_by_name takes the name first.
  EXPECT_EQ(s.value_ref(2, 2), -1.0);
  EXPECT_EQ(s.value_ref_by_name("s", 1), 1.0);
  EXPECT_THROW((void)s.value_ref(3, 0), InternalFailure);
  EXPECT_THROW((void)s.value_ref(0, 3), InternalFailure);
  EXPECT_THROW((void)s.value_ref_by_name("q", 0), InternalFailure);
  EXPECT_THROW((void)s.value_ref_by_name("x", 3), InternalFailure);
  EXPECT_EQ(Solution().sample_value_by_index(0, 0).error().message(),
            "index out of bounds: 0, number of samples is 0");
}

TEST(ResultViewTest, ReadsPerSampleFacts) {
  Solution s = three_samples();
  // make_solution gave every sample a count of 1, and no constraint, bound or objective lists
  // exist, so each of these reads is empty.
  ResultView plain(s, 1);
  EXPECT_FALSE(plain.constraints().has_value());
  EXPECT_FALSE(plain.variable_bounds().has_value());
  EXPECT_FALSE(plain.obj_value().has_value());
  EXPECT_EQ(plain.count(), 1u);
  s.constraints.insert("c1", {true, false, true});
  s.constraints.insert("c2", {false, true, true});
  s.feasible = FlagList{true, false, false};
  s.raw_energies = std::vector<double>{1, 2, 3};
  ResultView view(s, 1);
  auto flags = view.constraints();
  ASSERT_TRUE(flags.has_value());
  EXPECT_FALSE(*flags->find("c1"));
  EXPECT_TRUE(*flags->find("c2"));
  EXPECT_EQ(view.feasible(), false);
  EXPECT_EQ(view.raw_energy(), 2.0);
  // view was made before this insert and still sees it, so ResultView reads the solution at call
  // time. The bounds list holds one flag but sample 1 is asked for, which throws.
  s.variable_bounds.insert("x", {true});
  EXPECT_THROW((void)view.variable_bounds(), InternalFailure);
}

}  // namespace
}  // namespace ov
