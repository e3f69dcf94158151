/*
 * Tests execution::execute and execution::backwards over lists of test passes. The checks cover
 * which action kind each pass logs, what reaches the analysis cache, how if-else and pipeline
 * passes nest their logs, and that the first error ends a run. They also check that mapping back
 * walks the log from its last entry, using the record of each run. SharedPipeline holds a pipeline
 * that can be changed after a run, to show that mapping back still follows the passes that ran.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "../../core/solution/solution_test_util.h"
#include "test_passes.h"

namespace ov {
namespace {

using namespace transform_test;
using testing_util::Col;
using testing_util::make_solution;

// Formats each top-level entry as 'pass:kind' so a whole log compares as one vector. Nested
// components are left out and checked separately.
std::vector<std::string> kinds(const ExecutionLog& log) {
  std::vector<std::string> out;
  for (const auto& e : log) out.push_back(e.pass_name + ":" + std::string(to_text(e.kind)));
  return out;
}

std::vector<std::string> keys(const AnalysisCache& c) {
  std::vector<std::string> out;
  for (const auto& e : c) out.push_back(e.key);
  return out;
}

// The list is given twice: once as the passes to run and once as the top-level list that
// meta-analyses read. Each run starts from small_model and an empty cache.
Result<IR> run(const PassList& passes) { return execution::execute(passes, small_model(), AnalysisCache(), passes); }

// One row of the parameter table: the action the test transformation reports, whether it returns a
// record, the kind expected in the log, and whether a record reaches the cache and the log entry.
struct ActionCase {
  ActionType action;
  bool with_record;
  const char* logged;  // null: the run fails
  bool stored;
};

class TransformationActionTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(TransformationActionTest, LoggedKindAndCache) {
  const ActionCase& c = GetParam();
  Trace trace = new_trace();
  TestTransform::Options o{.name = "t", .action = c.action};
  // A transformation is logged as DidAnalysisTransform and stored under its name only when it
  // reports DidTransform with a record. A DidNothing record is dropped.
  if (c.with_record) o.record = TextList{"r"};
  Result<IR> ir = run(list(transform(o, trace)));
  // Kinds that belong to analyses, if-else or pipeline passes make a transformation's run fail,
  // all with this one message.
  if (!c.logged) {
    EXPECT_EQ(error_text(ir), "error in Transformation pass 't': unexpected action type from TransformationPass!");
    EXPECT_EQ(ir.error().kind(), ErrorKind::TransformationPass);
    return;
  }
  ASSERT_TRUE(ir.ok()) << ir.error().message();
  EXPECT_EQ(kinds(ir->execution_log), (std::vector<std::string>{std::string("t:") + c.logged}));
  EXPECT_EQ(ir->cache.get("t") != nullptr, c.stored);
  EXPECT_EQ(ir->execution_log[0].record != nullptr, c.stored);
  // A plain transformation has no nested components. A bare execute call sets no input model; the
  // PassManager tests show run filling it.
  EXPECT_FALSE(ir->execution_log[0].components.has_value());
  EXPECT_FALSE(ir->input_model.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Actions, TransformationActionTest,
    ::testing::Values(ActionCase{ActionType::DidTransform, false, "DidTransform", false},
                      ActionCase{ActionType::DidTransform, true, "DidAnalysisTransform", true},
                      ActionCase{ActionType::DidNothing, false, "DidNothing", false},
                      ActionCase{ActionType::DidNothing, true, "DidNothing", false},
                      ActionCase{ActionType::DidAnalysis, true, nullptr, false},
                      ActionCase{ActionType::DidAnalysisTransform, true, nullptr, false},
                      ActionCase{ActionType::DidIfElse, false, nullptr, false},
                      ActionCase{ActionType::DidPipeline, false, nullptr, false}));

TEST(ExecuteTest, EmptyListLeavesTheModel) {
  Model m = small_model();
  Model copy = m.clone();
  // The comparison uses a clone taken before the move, because m itself is moved into execute.
  IR ir = execution::execute({}, std::move(m), AnalysisCache(), {}).expect();
  EXPECT_TRUE(Model::equal_contents(ir.model, copy));
  EXPECT_TRUE(ir.cache.empty());
  EXPECT_TRUE(ir.execution_log.empty());
}

TEST(ExecuteTest, AnalysesAndMetaAnalyses) {
  // The analysis that returns nullopt logs DidNothing and stores nothing. The pipeline 'p' adds no
  // key of its own, so only 'bias' and the inner 'meta' reach the cache.
  PassList passes = list(analysis("none", std::nullopt), analysis("bias", 4.0),
                         Pass(pipeline(list(Pass(std::make_unique<TestMeta>("meta"))), "p")));
  IR ir = run(passes).expect();
  EXPECT_EQ(kinds(ir.execution_log), (std::vector<std::string>{"none:DidNothing", "bias:DidAnalysis", "p:DidPipeline"}));
  EXPECT_EQ(keys(ir.cache), (std::vector<std::string>{"bias", "meta"}));
  EXPECT_EQ(ir.cache.get_as<MaxBias>("bias")->val, 4.0);
  // The meta-analysis inside the pipeline sees the top-level list.
  EXPECT_EQ(*ir.cache.get_as<TextList>("meta"), (TextList{"none", "bias", "p"}));
  // The pipeline's log entry carries its inner log as components.
  EXPECT_EQ(kinds(*ir.execution_log[2].components), (std::vector<std::string>{"meta:DidAnalysis"}));
}

TEST(ExecuteTest, SameNameSharesOneEntryTheLaterWins) {
  // Both 'a' analyses write one key. It keeps the position of the first run and the value of the
  // last (3.0), matching AnalysisCache::insert.
  IR ir = run(list(analysis("a", 1.0), analysis("b", 2.0), analysis("a", 3.0))).expect();
  EXPECT_EQ(keys(ir.cache), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ir.cache.get_as<MaxBias>("a")->val, 3.0);
}

TEST(ExecuteTest, IfElseRunsOneBranchAndNestsItsLog) {
  Trace trace = new_trace();
  // The condition sequence {true} answers once, so the then branch runs and 'b' never does.
  PassList passes = list(Pass(if_else({true}, list(transform({.name = "a", .record = TextList{"ra"}}, trace),
                                                   analysis("x")),
                                      list(transform({.name = "b"}, trace)))));
  IR ir = run(passes).expect();
  EXPECT_EQ(*trace, (std::vector<std::string>{"run:a"}));
  EXPECT_EQ(kinds(ir.execution_log), (std::vector<std::string>{"choice:DidIfElse"}));
  EXPECT_EQ(kinds(*ir.execution_log[0].components),
            (std::vector<std::string>{"a:DidAnalysisTransform", "x:DidAnalysis"}));
  // The if-else stores its choice under 'choice' before the branch adds its own entries.
  EXPECT_EQ(keys(ir.cache), (std::vector<std::string>{"choice", "a", "x"}));
  EXPECT_TRUE(ir.cache.get_as<IfElseInfo>("choice")->fulfilled_condition);
}

TEST(ExecuteTest, EmptyBranchesAndEmptyPipelines) {
  Model m = small_model();
  Model copy = m.clone();
  // {false} picks the empty otherwise branch. Both empty structures still log a components vector,
  // which is empty.
  PassList passes = list(Pass(if_else({false}, {}, {})), Pass(pipeline({}, "p")));
  IR ir = execution::execute(passes, std::move(m), AnalysisCache(), passes).expect();
  EXPECT_TRUE(Model::equal_contents(ir.model, copy));
  ASSERT_TRUE(ir.execution_log[0].components.has_value());
  EXPECT_TRUE(ir.execution_log[0].components->empty());
  EXPECT_TRUE(ir.execution_log[1].components->empty());
  // Only the if-else adds a cache key; the empty pipeline adds none.
  EXPECT_EQ(keys(ir.cache), (std::vector<std::string>{"choice"}));
  EXPECT_FALSE(ir.cache.get_as<IfElseInfo>("choice")->fulfilled_condition);
}

TEST(ExecuteTest, FirstErrorEndsTheRun) {
  struct Case {
    const char* title;
    PassList passes;
    std::string error;
    ErrorKind kind;
  };
  Trace trace = new_trace();
  const Error boom(ErrorKind::TransformationPass, "a", "boom");
  // Each case has a failing step before transformation 'b'. An error inside an if-else branch gets
  // an IfElse prefix and kind, while a pipeline passes the inner error through as it is. An
  // if-else with an empty answer sequence fails when it asks for its condition.
  Case cases[] = {
      {"transformation", list(transform({.name = "a", .run_error = boom}, trace), transform({.name = "b"}, trace)),
       "error in Transformation pass 'a': boom", ErrorKind::TransformationPass},
      {"analysis",
       list(Pass(std::make_unique<TestAnalysis>("x", 1.0, std::vector<std::string>{},
                                                Error(ErrorKind::AnalysisPass, "x", "bad"))),
            transform({.name = "b"}, trace)),
       "error in Analysis pass 'x': bad", ErrorKind::AnalysisPass},
      {"branch", list(Pass(if_else({true}, list(transform({.name = "a", .run_error = boom}, trace)), {})),
                      transform({.name = "b"}, trace)),
       "error in IfElse pass: error in Transformation pass 'a': boom", ErrorKind::IfElsePass},
      {"condition", list(Pass(if_else({}, {}, {})), transform({.name = "b"}, trace)),
       "error in IfElse pass: error during computation: no more answers", ErrorKind::IfElsePass},
      {"pipeline", list(Pass(pipeline(list(transform({.name = "a", .run_error = boom}, trace)))),
                        transform({.name = "b"}, trace)),
       "error in Transformation pass 'a': boom", ErrorKind::TransformationPass},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The trace is shared by all cases, so it is cleared before each run.
    trace->clear();
    Result<IR> ir = run(c.passes);
    EXPECT_EQ(error_text(ir), c.error);
    EXPECT_EQ(ir.error().kind(), c.kind);
    // Counting 'run:b' lets every case share one check that nothing after the failure ran.
    EXPECT_EQ(std::count(trace->begin(), trace->end(), "run:b"), 0);
  }
}

TEST(BackwardsTest, WalksFromTheLastEntryAndSkipsWhatDidNothing) {
  Trace trace = new_trace();
  // The run order is a, x, n, p(c), if-else(e). Backwards goes in reverse: the if-else through e,
  // the branch it took; the pipeline through c; then a. The analysis x and the do-nothing n are
  // skipped. The third trace field shows a record, with '-' when there is none.
  PassList passes = list(transform({.name = "a"}, trace), analysis("x"),
                         transform({.name = "n", .action = ActionType::DidNothing}, trace),
                         Pass(pipeline(list(transform({.name = "c"}, trace)), "p")),
                         Pass(if_else({false}, list(transform({.name = "d"}, trace)),
                                      list(transform({.name = "e"}, trace)))));
  IR ir = run(passes).expect();
  trace->clear();
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1}}});
  (void)execution::backwards(passes, s, ir).expect();
  EXPECT_EQ(*trace, (std::vector<std::string>{"back:e:-", "back:c:-", "back:a:-"}));

  // A shorter log maps back through its own entries only.
  trace->clear();
  // The first two entries cover only a and x, so only a maps back.
  ExecutionLog first_two(ir.execution_log.begin(), ir.execution_log.begin() + 2);
  (void)execution::backwards(passes, s, ir, &first_two).expect();
  EXPECT_EQ(*trace, (std::vector<std::string>{"back:a:-"}));

  // An entry whose kind does not match its pass is passed over.
  trace->clear();
  PassList mismatched = list(analysis("a"), transform({.name = "b"}, trace));
  // Pairs analysis 'a' with transformation a's log entry, and transformation 'b' with pipeline p's
  // entry. Neither kind matches, so no back step runs and no error is raised.
  ExecutionLog swapped{ir.execution_log[0], ir.execution_log[3]};
  (void)execution::backwards(mismatched, s, ir, &swapped).expect();
  EXPECT_TRUE(trace->empty());
}

// A transformation learns which columns the step mapped back right after it
// removes unread: analyses and transformations that did nothing in between
// are passed over, a pipeline or if-else in between hides them, and the
// removing step's own record of the run is the one read.
TEST(BackwardsTest, TheNextStepsUnreadRemovalsReachTheStepBeforeIt) {
  Trace trace = new_trace();
  // Builds a transformation with a record whose removes_unread flag defaults to true.
  auto drops = [&](std::string name, TextList record, bool unread = true) {
    return transform({.name = std::move(name), .record = std::move(record), .removes_unread = unread}, trace);
  };
  struct Case {
    PassList passes;
    std::vector<std::string> expected;
  };
  // First case: r is told d's record (the ':before:' suffix), even with an analysis and a
  // do-nothing step between them. Second: d does not remove unread, so r gets no suffix. Third:
  // pipeline p comes between them and hides d from r. Fourth: the second d is last and has no step
  // after it, and r sees the first d's record.
  Case cases[] = {
      {list(drops("d", {"v", "w"}), analysis("x"), transform({.name = "n", .action = ActionType::DidNothing}, trace),
            transform({.name = "r"}, trace)),
       {"back:r:-:before:v,w", "back:d:v,w"}},
      {list(drops("d", {"v"}, false), transform({.name = "r"}, trace)), {"back:r:-", "back:d:v"}},
      {list(drops("d", {"v"}), Pass(pipeline(list(transform({.name = "c"}, trace)), "p")),
            transform({.name = "r"}, trace)),
       {"back:r:-", "back:c:-", "back:d:v"}},
      {list(drops("d", {"first"}), transform({.name = "r"}, trace), drops("d", {"second"})),
       {"back:d:second", "back:r:-:before:first", "back:d:first"}},
  };
  for (const Case& c : cases) {
    IR ir = run(c.passes).expect();
    trace->clear();
    (void)execution::backwards(c.passes, make_solution({}), ir).expect();
    EXPECT_EQ(*trace, c.expected);
  }
}

TEST(BackwardsTest, ErrorsComeBackUnchanged) {
  Trace trace = new_trace();
  const Error bad(ErrorKind::TransformationPass, "b", "cannot map");
  // b maps back first and fails, so a's back step never runs, and the error keeps b's own text
  // with no prefix added.
  PassList passes = list(transform({.name = "a"}, trace), transform({.name = "b", .back_error = bad}, trace));
  IR ir = run(passes).expect();
  trace->clear();
  Result<Solution> r = execution::backwards(passes, make_solution({}), ir);
  EXPECT_EQ(error_text(r), "error in Transformation pass 'b': cannot map");
  EXPECT_EQ(*trace, (std::vector<std::string>{"back:b:-"}));
}

// Each transformation maps back with the record its own run produced, while
// the final cache keeps the later pass's record.
TEST(BackwardsTest, SameNamedTransformationsUseTheirOwnRecords) {
  Trace trace = new_trace();
  PassList passes = list(transform({.name = "tag", .record = TextList{"first"}}, trace), analysis("x"),
                         transform({.name = "tag", .record = TextList{"second"}}, trace));
  IR ir = run(passes).expect();
  // The cache keeps one 'tag' key at its first position, holding the later record.
  EXPECT_EQ(*ir.cache.get_as<TextList>("tag"), (TextList{"second"}));
  EXPECT_EQ(keys(ir.cache), (std::vector<std::string>{"tag", "x"}));
  trace->clear();
  (void)execution::backwards(passes, make_solution({}), ir).expect();
  // The back steps read records from their own log entries: 'second' for the later run, then
  // 'first'.
  EXPECT_EQ(*trace, (std::vector<std::string>{"back:tag:second", "back:tag:first"}));
  EXPECT_EQ(*ir.cache.get_as<TextList>("tag"), (TextList{"second"}));
}

// One if-else pass twice: the second run's branch starts from a copy of the
// cache that holds the first choice, and the merge keeps that older entry.
// Mapping back still follows the branch each run took.
TEST(BackwardsTest, IfElseAddedTwiceFollowsTheBranchEachRunTook) {
  Trace trace = new_trace();
  // The answers are used in order across both runs, because the trace shows a then b. The first
  // run takes then and the second takes otherwise.
  Pass ie(if_else({true, false}, list(transform({.name = "a"}, trace)), list(transform({.name = "b"}, trace))));
  PassList passes = list(ie, ie);
  IR ir = run(passes).expect();
  EXPECT_EQ(*trace, (std::vector<std::string>{"run:a", "run:b"}));
  EXPECT_TRUE(ir.cache.get_as<IfElseInfo>("choice")->fulfilled_condition);
  trace->clear();
  (void)execution::backwards(passes, make_solution({}), ir).expect();
  // Walking back, the second run's entry maps through b before the first run's entry maps through
  // a.
  EXPECT_EQ(*trace, (std::vector<std::string>{"back:b:-", "back:a:-"}));
}

TEST(BackwardsTest, IfElseWithoutRecordReadsTheCache) {
  Trace trace = new_trace();
  PassList passes = list(Pass(if_else({false}, list(transform({.name = "a"}, trace)),
                                      list(transform({.name = "b"}, trace)))));
  IR ir = run(passes).expect();
  // Removing the if-else's record from a cloned log makes backwards read 'choice' from ir's cache.
  // That entry says false, so b maps back.
  ExecutionLog log = LogElement::clone(ir.execution_log);
  log[0].record = nullptr;
  trace->clear();
  (void)execution::backwards(passes, make_solution({}), ir, &log).expect();
  EXPECT_EQ(*trace, (std::vector<std::string>{"back:b:-"}));

  // No record and no cache entry, or one of another kind: unchanged.
  for (AnalysisCache cache : {AnalysisCache(), [] {
         AnalysisCache c;
         c.insert("choice", MaxBias{1});
         return c;
       }()}) {
    // Only the cache differs here, because the edited log is passed in directly.
    IR other{small_model(), std::move(cache), {}, std::nullopt};
    trace->clear();
    (void)execution::backwards(passes, make_solution({}), other, &log).expect();
    EXPECT_TRUE(trace->empty());
  }
}

// A pipeline held by reference, as the binding layer holds one: every
// operation reads the shared pipeline as it is now, and a run reports the
// list it ran.
class SharedPipeline final : public PipelinePass {
 public:
  // Holds the pipeline by shared pointer, so the test and this pass see the same object.
  explicit SharedPipeline(std::shared_ptr<Pipeline> p) : p_(std::move(p)) {}
  void fmt(std::string& out) const override { out += "SharedPipeline"; }
  std::string name() const override { return p_->name(); }
  std::vector<std::string> requirements() const override { return p_->requirements(); }
  std::unique_ptr<PipelinePass> clone_box() const override { return std::make_unique<SharedPipeline>(*this); }
  // Runs a copy so that later edits to the shared pipeline cannot change this run. The copy's pass
  // list is stored in ran_passes to record what actually ran.
  Result<IR> run(Model model, const AnalysisCache& cache, const PassList& top) const override {
    Pipeline copy = *p_;
    OV_TRY(IR ir, copy.run(std::move(model), cache, top));
    ir.ran_passes = std::make_shared<const PassList>(copy.pass_list());
    return ir;
  }
  // Maps back through a copy of the pipeline as it is now. The test below shows that backwards on
  // the whole list still reaches the passes that ran.
  Result<Solution> backwards(Solution s, const IR& ir, const ExecutionLog& log) const override {
    return Pipeline(*p_).backwards(std::move(s), ir, log);
  }
  // clear and add write through to the shared pipeline, which is how the test changes it after the
  // run.
  void clear() override { p_->clear(); }
  void add(Pass pass) override { p_->add(std::move(pass)); }
  NameSet satisfies() const override { return p_->satisfies(); }
  std::string render() const override { return p_->render(); }
  std::size_t len() const override { return p_->len(); }
  PassList passes() const override { return p_->passes(); }

 private:
  std::shared_ptr<Pipeline> p_;
};

TEST(BackwardsTest, APipelineChangedAfterTheRunMapsBackThroughWhatRan) {
  Trace trace = new_trace();
  auto held = std::make_shared<Pipeline>(list(transform({.name = "a"}, trace), transform({.name = "b"}, trace)), "p");
  // The same held pipeline runs twice: once at the top level, and once as the then branch picked
  // by {true}.
  PassList passes = list(Pass(std::make_unique<SharedPipeline>(held)),
                         Pass(IfElsePass({}, std::make_unique<SequenceCondition>(std::vector<bool>{true}),
                                         std::make_unique<SharedPipeline>(held), pipeline({}), "choice")));
  IR ir = run(passes).expect();
  // The pipeline now holds only z, yet the trace shows b and a for both runs. The back steps
  // therefore come from the lists recorded at run time.
  held->clear();
  held->add(transform({.name = "z"}, trace));
  trace->clear();
  (void)execution::backwards(passes, make_solution({}), ir).expect();
  EXPECT_EQ(*trace, (std::vector<std::string>{"back:b:-", "back:a:-", "back:b:-", "back:a:-"}));
  // Copies of the log keep the list that ran.
  EXPECT_EQ(LogElement::clone(ir.execution_log)[0].ran, ir.execution_log[0].ran);
}

TEST(LogElementTest, CloneCopiesEveryDepth) {
  Trace trace = new_trace();
  // Three nested levels: a pipeline holding an if-else holding transformation a.
  PassList passes = list(Pass(pipeline(list(Pass(if_else({true}, list(transform({.name = "a"}, trace)), {}))))));
  IR ir = run(passes).expect();
  ExecutionLog copy = LogElement::clone(ir.execution_log);
  // Renames the deepest entry in the original. The copy still says 'a', so clone copied the nested
  // components rather than sharing them.
  ir.execution_log[0].components->at(0).components->at(0).pass_name = "changed";
  ASSERT_EQ(copy.size(), 1u);
  const LogElement& inner = copy[0].components->at(0);
  EXPECT_EQ(inner.kind, ActionType::DidIfElse);
  EXPECT_EQ(inner.components->at(0).pass_name, "a");
  // Timing is copied along with the names and kinds.
  EXPECT_EQ(inner.components->at(0).timing, ir.execution_log[0].components->at(0).components->at(0).timing);
  EXPECT_FALSE(inner.components->at(0).components.has_value());
}

}  // namespace
}  // namespace ov
