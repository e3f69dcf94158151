/*
 * Tests the analysis cache as an insertion-ordered map from string keys to typed results.
 * Inserting a key again keeps its first position, and merge adds new keys at the end while
 * overwriting shared keys where they stand. Lookups match keys exactly and filter by result type.
 * Clones copy the entries, but a foreign object stays shared.
 */
#include <gtest/gtest.h>

#include "test_passes.h"

namespace ov {
namespace {

// Lists the keys in iteration order, so the tests can check the positions that insert and merge
// keep.
std::vector<std::string> keys(const AnalysisCache& c) {
  std::vector<std::string> out;
  for (const auto& e : c) out.push_back(e.key);
  return out;
}

// Dereferences the typed lookup without a null check, so callers pass only keys known to hold a
// MaxBias.
double bias(const AnalysisCache& c, std::string_view name) { return c.get_as<MaxBias>(name)->val; }

TEST(AnalysisCacheTest, InsertKeepsFirstPositionAndReplacesValue) {
  AnalysisCache c;
  c.insert("a", MaxBias{1});
  c.insert("b", MaxBias{2});
  c.insert("a", MaxBias{3});
  EXPECT_EQ(keys(c), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(bias(c, "a"), 3);
  EXPECT_EQ(bias(c, "b"), 2);
}

TEST(AnalysisCacheTest, MergeAppendsNewAndReplacesSharedInPlace) {
  AnalysisCache into;
  into.insert("a", MaxBias{1});
  into.insert("b", MaxBias{2});
  AnalysisCache other;
  other.insert("b", MaxBias{20});
  other.insert("c", MaxBias{30});
  into.merge(std::move(other));
  EXPECT_EQ(keys(into), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(bias(into, "a"), 1);
  EXPECT_EQ(bias(into, "b"), 20);
  EXPECT_EQ(bias(into, "c"), 30);
}

TEST(AnalysisCacheTest, LookupIsExactAndTyped) {
  AnalysisCache c;
  EXPECT_EQ(c.get("a"), nullptr);
  c.insert("specs", ModelSpecs{});
  // A different case and a trailing space both miss, so keys are not normalised in any way.
  EXPECT_EQ(c.get("Specs"), nullptr);
  EXPECT_EQ(c.get("specs "), nullptr);
  ASSERT_NE(c.get("specs"), nullptr);
  EXPECT_EQ(c.get("specs")->kind(), AnalysisResultKind::ModelSpecs);
  EXPECT_NE(c.get_as<ModelSpecs>("specs"), nullptr);
  // A key that exists but holds another result kind gives null from get_as rather than an error.
  EXPECT_EQ(c.get_as<MaxBias>("specs"), nullptr);
}

class Handle final : public ForeignObject {};

TEST(AnalysisCacheTest, CopiesAreIndependentAndShareForeignObjects) {
  auto object = std::make_shared<const Handle>();
  AnalysisCache c;
  c.insert("py", ForeignObjectRef(object));
  c.insert("a", MaxBias{1});
  AnalysisCache copy = c.clone();
  AnalysisCache appended;
  appended.insert("z", MaxBias{9});
  appended.clone_entries(c);
  // These edits come after both clones, so copy keeps a=1 and lacks 'later', and appended is
  // unaffected as well.
  c.insert("later", MaxBias{2});
  c.insert("a", MaxBias{5});

  EXPECT_EQ(keys(copy), (std::vector<std::string>{"py", "a"}));
  EXPECT_EQ(bias(copy, "a"), 1);
  EXPECT_EQ(keys(appended), (std::vector<std::string>{"z", "py", "a"}));
  EXPECT_EQ(copy.get_as<ForeignObjectRef>("py")->get(), object.get());
  EXPECT_EQ(appended.get_as<ForeignObjectRef>("py")->get(), object.get());
  EXPECT_EQ(object.use_count(), 2);  // one result, shared by the three caches
}

}  // namespace
}  // namespace ov
