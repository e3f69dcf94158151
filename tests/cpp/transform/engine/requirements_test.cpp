/*
 * Checks the requirement bookkeeping of pass lists. execution::check_requirements walks a list in
 * order and fails on a required name that no earlier pass left satisfied. Pipeline and IfElsePass
 * expose requirements() and satisfies() sets built from their inner passes. The parameterized
 * suite builds each list fresh and compares the full error text. The plain tests check pipeline
 * sets after construction, add and clear, and the numbers given to unnamed pipelines and if-else
 * passes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "test_passes.h"

namespace ov {
namespace {

using namespace transform_test;

// Takes a copy and sorts it, so name sets compare without depending on the order satisfies()
// yields them.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A transformation that only declares requirements; its trace is fresh and never read here.
Pass needs(std::string name, std::vector<std::string> requires_) {
  return transform({.name = std::move(name), .requires_ = std::move(requires_)}, new_trace());
}

// A transformation whose only effect in these tests is dropping the given names from what earlier
// passes satisfied.
Pass invalidating(std::string name, std::vector<std::string> names) {
  return transform({.name = std::move(name), .invalidates_ = std::move(names)}, new_trace());
}

struct RequirementCase {
  const char* title;
  // A builder rather than a stored list, so every test run gets its own newly made passes.
  std::function<PassList()> build;
  const char* error;  // null: the check passes
};

class CheckRequirementsTest : public ::testing::TestWithParam<RequirementCase> {};

TEST_P(CheckRequirementsTest, Case) {
  const RequirementCase& c = GetParam();
  // The whole message is compared, so the "compilation error: Dependency issue:" prefix and the
  // trailing period must match exactly.
  Status s = execution::check_requirements(c.build());
  if (!c.error) {
    EXPECT_TRUE(s.ok()) << s.error().message();
  } else {
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().kind(), ErrorKind::Compilation);
    EXPECT_EQ(s.error().message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CheckRequirementsTest,
    ::testing::Values(
        RequirementCase{"empty", [] { return PassList{}; }, nullptr},
        RequirementCase{"missing", [] { return list(needs("A", {"x"})); },
                        "compilation error: Dependency issue: Pass 'A' requires 'x', which is not satisfied."},
        RequirementCase{"provided before", [] { return list(analysis("x"), needs("A", {"x"})); }, nullptr},
        RequirementCase{"only the first missing name of the first failing pass",
                        [] { return list(analysis("x"), needs("A", {"x", "y", "z"}), needs("B", {"w"})); },
                        "compilation error: Dependency issue: Pass 'A' requires 'y', which is not satisfied."},
        RequirementCase{"own name", [] { return list(needs("A", {"A"})); },
                        "compilation error: Dependency issue: Pass 'A' requires 'A', which is not satisfied."},
        RequirementCase{"own name from an earlier pass", [] { return list(analysis("A"), needs("A", {"A"})); },
                        nullptr},
        RequirementCase{"invalidated",
                        [] { return list(analysis("x"), invalidating("T", {"x"}), needs("P", {"x"})); },
                        "compilation error: Dependency issue: Pass 'P' requires 'x', which is not satisfied."},
        RequirementCase{"recomputed after invalidation",
                        [] { return list(analysis("x"), invalidating("T", {"x"}), analysis("x"), needs("P", {"x"})); },
                        nullptr},
        RequirementCase{"a transformation invalidating its own name",
                        [] { return list(invalidating("T", {"T"}), needs("P", {"T"})); },
                        "compilation error: Dependency issue: Pass 'P' requires 'T', which is not satisfied."},
        RequirementCase{"pipeline satisfies",
                        [] {
                          // Both names pass: a pipeline satisfies its own name and the names of
                          // the passes inside it.
                          return list(Pass(pipeline(list(analysis("x")), "p")), needs("P", {"x", "p"}));
                        },
                        nullptr},
        RequirementCase{"if-else provides only its own name",
                        [] { return list(Pass(if_else({true}, list(analysis("x")), {})), needs("P", {"choice"})); },
                        nullptr},
        RequirementCase{"if-else branch names stay inside",
                        [] { return list(Pass(if_else({true}, list(analysis("x")), {})), needs("P", {"x"})); },
                        "compilation error: Dependency issue: Pass 'P' requires 'x', which is not satisfied."},
        RequirementCase{"if-else requires its branches' needs",
                        [] { return list(Pass(if_else({true}, list(needs("A", {"x"})), {}))); },
                        "compilation error: Dependency issue: Pass 'choice' requires 'x', which is not "
                        "satisfied."}),
    [](const auto& info) {
      // Titles become test names, and gtest accepts only letters, digits and underscores there, so
      // every other character, spaces included, turns into '_'; "own name" becomes "own_name".
      std::string s = info.param.title;
      std::replace_if(s.begin(), s.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return s;
    });

TEST(PipelineBookkeepingTest, RequiredAndSatisfied) {
  Pipeline ordered(list(analysis("x"), needs("P", {"x"})), "p");
  EXPECT_TRUE(ordered.requirements().empty());
  // A transformation's own name counts as satisfied alongside the analysis names.
  EXPECT_EQ(sorted(ordered.satisfies().to_vector()), (std::vector<std::string>{"P", "x"}));

  Pipeline reversed(list(needs("P", {"x"}), analysis("x")), "p");
  // A need met only by a later pass stays an open requirement of the pipeline.
  EXPECT_EQ(reversed.requirements(), (std::vector<std::string>{"x"}));

  Pipeline stale(list(analysis("specs"), invalidating("T", {"specs"})), "p");
  EXPECT_FALSE(stale.satisfies().contains("specs"));
  EXPECT_TRUE(stale.satisfies().contains("T"));

  // Unlike the requirement check, the pipeline keeps an own name it invalidates.
  Pipeline own(list(invalidating("T", {"T"})), "p");
  EXPECT_TRUE(own.satisfies().contains("T"));

  // The outer pipeline takes over the inner one's name and contents but does not list its own name
  // "outer".
  Pipeline outer(list(Pass(pipeline(list(analysis("x")), "inner"))), "outer");
  EXPECT_EQ(sorted(outer.satisfies().to_vector()), (std::vector<std::string>{"inner", "x"}));
}

TEST(PipelineBookkeepingTest, AddMatchesConstructionAndClearKeepsSets) {
  Pipeline added(PassList{}, "p");
  added.add(analysis("a"));
  added.add(needs("B", {"a", "z"}));
  Pipeline built(list(analysis("a"), needs("B", {"a", "z"})), "q");
  EXPECT_EQ(added.satisfies().to_vector(), built.satisfies().to_vector());
  EXPECT_EQ(added.requirements(), built.requirements());

  // clear empties the pass list but keeps both sets: "z" is still required, and "B" and "a" are
  // still satisfied.
  added.clear();
  EXPECT_EQ(added.len(), 0u);
  EXPECT_EQ(added.requirements(), (std::vector<std::string>{"z"}));
  EXPECT_EQ(sorted(added.satisfies().to_vector()), (std::vector<std::string>{"B", "a"}));
}

TEST(PipelineBookkeepingTest, EveryConstructionTakesANumber) {
  Pipeline first;
  Pipeline second(PassList{}, "named");
  Pipeline third;
  ASSERT_EQ(first.name().rfind("pipeline-", 0), 0u);
  // Nine is the length of "pipeline-", so the rest parses as the counter value.
  const std::uint64_t n = std::stoull(first.name().substr(9));
  EXPECT_EQ(second.name(), "named");
  // The named pipeline also used a number, so the third construction gets n + 2.
  EXPECT_EQ(third.name(), "pipeline-" + std::to_string(n + 2));
}

TEST(IfElseTest, RequiresAndNaming) {
  IfElsePass p({"a"}, std::make_unique<SequenceCondition>(std::vector<bool>{}),
               pipeline(list(needs("B", {"b"}))), pipeline(list(needs("A", {"a"}))), "n");
  // Own requirements come first, then the then-branch's, then the otherwise-branch's, with the
  // duplicate "a" kept.
  EXPECT_EQ(p.requirements(), (std::vector<std::string>{"a", "b", "a"}));

  auto unnamed = [] { return if_else({}, {}, {}, std::nullopt); };
  IfElsePass first = unnamed();
  IfElsePass named = if_else({}, {}, {}, "named");
  IfElsePass second = unnamed();
  ASSERT_EQ(first.name().rfind("if-else-", 0), 0u);
  const std::uint64_t n = std::stoull(first.name().substr(8));
  EXPECT_EQ(named.name(), "named");
  // Unlike Pipeline, a named if-else takes no number, so the next unnamed one gets n + 1.
  EXPECT_EQ(second.name(), "if-else-" + std::to_string(n + 1));
}

}  // namespace
}  // namespace ov
