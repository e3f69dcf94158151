/*
 * Tests PassManager, which checks requirements before anything runs and keeps a copy of the input
 * model in the IR. Its backwards step maps a solution back to that input model and evaluates it
 * there. Other cases cover when raw energies are filled, pass names repeated across pipelines and
 * across copies of one if-else, copied pass lists, nesting depth, and the missing foreign view of
 * native passes.
 */
#include <gtest/gtest.h>

#include "../../core/solution/solution_test_util.h"
#include "test_passes.h"

namespace ov {
namespace {

using namespace transform_test;
using testing_util::Col;
using testing_util::make_solution;

TEST(PassManagerTest, EmptyListCopiesTheInputIntoItsOwnEnvironment) {
  Model m = small_model();
  const Model copy = m.clone();
  PassManager pm;
  IR ir = pm.run(std::move(m)).expect();
  EXPECT_TRUE(Model::equal_contents(ir.model, copy));
  EXPECT_TRUE(ir.cache.empty());
  EXPECT_TRUE(ir.execution_log.empty());
  ASSERT_TRUE(ir.input_model.has_value());
  EXPECT_TRUE(Model::equal_contents(*ir.input_model, copy));
  // The kept input model gets an environment of its own, while the result model stays in the
  // original environment.
  EXPECT_NE(ir.input_model->environment().id(), copy.environment().id());
  EXPECT_TRUE(ir.model.environment().same(copy.environment()));

  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0}}, Col{"y", ColumnKind::Binary, {1, 1}}});
  s.obj_values = std::vector<double>{7, 8};
  // The solver values 7 and 8 move to raw_energies. obj_values are recomputed on the input model
  // for the samples x=1,y=1 and x=0,y=1, giving 3 and 2.
  Solution back = pm.backwards(std::move(s), ir).expect();
  EXPECT_EQ(back.obj_values, (std::vector<double>{3, 2}));
  EXPECT_EQ(back.raw_energies, (std::vector<double>{7, 8}));  // filled before the evaluation
  EXPECT_EQ(back.feasible, (FlagList{true, true}));
}

TEST(PassManagerTest, RawEnergiesAreFilledOnlyWhenAbsentWithObjectiveValuesAndCounts) {
  struct Case {
    const char* title;
    std::optional<std::vector<double>> obj;
    std::optional<std::vector<double>> raw;
    std::vector<std::uint64_t> counts;
    std::optional<std::vector<double>> expected_raw;
  };
  // raw_energies are copied from obj_values only when obj_values exist and raw_energies do not.
  // Counts that sum to 0 also leave them unset.
  const Case cases[] = {
      {"filled", std::vector<double>{5}, std::nullopt, {1}, std::vector<double>{5}},
      {"no objective values", std::nullopt, std::nullopt, {1}, std::nullopt},
      {"raw energies kept", std::vector<double>{5}, std::vector<double>{9}, {1}, std::vector<double>{9}},
      {"counts sum to zero", std::vector<double>{5}, std::nullopt, {0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    PassManager pm;
    IR ir = pm.run(small_model()).expect();
    // The counts from each case are passed to make_solution as its second argument.
    Solution s = make_solution({Col{"x", ColumnKind::Binary, {1}}, Col{"y", ColumnKind::Binary, {0}}}, c.counts);
    s.obj_values = c.obj;
    s.raw_energies = c.raw;
    Solution back = pm.backwards(std::move(s), ir).expect();
    EXPECT_EQ(back.raw_energies, c.expected_raw);
  }
}

TEST(PassManagerTest, RequirementsAreCheckedBeforeAnythingRuns) {
  Trace trace = new_trace();
  // 'b' requires 'x', which no pass satisfies, so the run fails. The empty trace shows that 'a'
  // never ran.
  PassManager pm(list(transform({.name = "a"}, trace), transform({.name = "b", .requires_ = {"x"}}, trace)));
  Result<IR> ir = pm.run(small_model());
  EXPECT_EQ(error_text(ir), "compilation error: Dependency issue: Pass 'b' requires 'x', which is not satisfied.");
  EXPECT_TRUE(trace->empty());
}

// Two pipelines whose passes share names, as two ready-made pipelines in one
// manager: each pass removes the variable its own run added, so the mapped
// solution has exactly the input model's columns and evaluates there.
TEST(PassManagerTest, TwoPipelinesWithTheSamePassNamesMapBack) {
  Trace trace = new_trace();
  auto stage = [&](const char* var) { return Pass(pipeline(list(transform({.name = "slack", .adds = var}, trace)), "stage")); };
  PassManager pm(list(stage("s1"), stage("s2")));
  IR ir = pm.run(small_model()).expect();
  // Both stages write 'slack' and the cache keeps s2, yet each pass still maps back with its own
  // run's record.
  EXPECT_EQ(*ir.cache.get_as<TextList>("slack"), (TextList{"s2"}));
  // s1 is added during the run, so the kept input model does not contain it.
  EXPECT_FALSE(ir.input_model->environment().contains("s1"));

  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1}}, Col{"y", ColumnKind::Binary, {0}},
                              Col{"s1", ColumnKind::Binary, {1}}, Col{"s2", ColumnKind::Binary, {0}}});
  // Mapping back removes s2 and s1, leaving x and y. The input model's objective for x=1,y=0 is 1.
  Solution back = pm.backwards(std::move(s), ir).expect();
  EXPECT_EQ(back.variable_names(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(back.obj_values, (std::vector<double>{1}));
}

TEST(PassManagerTest, IfElseAddedTwiceMapsBackThroughBothBranches) {
  Trace trace = new_trace();
  // The first run takes then and adds a; the second takes otherwise and adds b. Both passes are
  // named 'add', yet backwards removes both, leaving x=0,y=1 with objective 2.
  Pass ie(if_else({true, false}, list(transform({.name = "add", .adds = "a"}, trace)),
                  list(transform({.name = "add", .adds = "b"}, trace))));
  PassManager pm(list(ie, ie));
  IR ir = pm.run(small_model()).expect();
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {0}}, Col{"y", ColumnKind::Binary, {1}},
                              Col{"a", ColumnKind::Binary, {1}}, Col{"b", ColumnKind::Binary, {1}}});
  Solution back = pm.backwards(std::move(s), ir).expect();
  EXPECT_EQ(back.variable_names(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(back.obj_values, (std::vector<double>{2}));
}

TEST(PassManagerTest, CopiedListsRunAndRenderAlike) {
  Trace trace = new_trace();
  PassList passes = list(analysis("x"), transform({.name = "t", .record = TextList{"r"}}, trace),
                         Pass(std::make_unique<TestMeta>("meta")), Pass(pipeline(list(analysis("y")), "p")),
                         Pass(if_else({true, true}, list(transform({.name = "u"}, trace)), {})));
  PassList copy = passes;
  // Copying a PassList copies its pipelines: clearing the copy's pipeline leaves the original with
  // its one pass.
  copy[3].pipeline()->clear();
  EXPECT_EQ(passes[3].pipeline()->len(), 1u);
  // Adding 'y' back makes the copy match in content, so both managers must render and run alike.
  copy[3].pipeline()->add(analysis("y"));

  PassManager a(passes), b(copy);
  EXPECT_EQ(a.fmt_display(), b.fmt_display());
  EXPECT_EQ(a.debug(), b.debug());
  IR ra = a.run(small_model()).expect();
  IR rb = b.run(small_model()).expect();
  ASSERT_EQ(ra.execution_log.size(), rb.execution_log.size());
  for (std::size_t i = 0; i < ra.execution_log.size(); ++i) {
    EXPECT_EQ(ra.execution_log[i].pass_name, rb.execution_log[i].pass_name);
    EXPECT_EQ(ra.execution_log[i].kind, rb.execution_log[i].kind);
  }
  EXPECT_EQ(*ra.cache.get_as<TextList>("meta"), *rb.cache.get_as<TextList>("meta"));
}

TEST(PassManagerTest, NestingDepthCountsPipelinesAndIfElsePasses) {
  Trace trace = new_trace();
  struct Case {
    const char* name;
    Pass pass;
    std::size_t depth;
  };
  // Transformations and analyses count 0. A pipeline counts 1 plus its deepest pass, and an
  // if-else counts 1 plus its deepest branch pipeline. Empty branches give 1+1=2, and a pipeline
  // inside otherwise gives 1+(1+1)=3.
  Case cases[] = {
      {"transformation", transform({.name = "t"}, trace), 0},
      {"analysis", analysis("a"), 0},
      {"empty pipeline", Pass(pipeline({})), 1},
      {"pipeline in a pipeline", Pass(pipeline(list(analysis("a"), Pass(pipeline({}))))), 2},
      {"if-else over empty branches", Pass(if_else({}, {}, {})), 2},
      {"if-else with a deeper otherwise", Pass(if_else({}, {}, list(Pass(pipeline({}))))), 3},
      {"if-else in a pipeline", Pass(pipeline(list(Pass(if_else({}, {}, {}))))), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.pass.nesting_depth(), c.depth);
    EXPECT_EQ(c.pass.clone().nesting_depth(), c.depth);
  }
  // p is 1+1+1=3. Adding an if-else whose then holds a pipeline makes it 1+(1+(1+1))=4, and
  // clearing leaves p's own level of 1.
  Pipeline p(list(Pass(pipeline(list(Pass(pipeline({})))))));
  EXPECT_EQ(p.nesting_depth(), 3u);
  p.add(Pass(if_else({}, list(Pass(pipeline({}))), {})));
  EXPECT_EQ(p.nesting_depth(), 4u);
  p.clear();
  EXPECT_EQ(p.nesting_depth(), 1u);
  // An empty PassList counts 0, unlike an empty Pipeline, which counts 1.
  EXPECT_EQ(nesting_depth(PassList{}), 0u);
}

TEST(PassManagerTest, NativePassesHaveNoForeignView) {
  PassManager pm(list(Pass(pipeline({}))));
  // A pipeline built in C++ gives null from as_any.
  EXPECT_EQ(pm.passes()[0].pipeline()->as_any(), nullptr);
}

}  // namespace
}  // namespace ov
