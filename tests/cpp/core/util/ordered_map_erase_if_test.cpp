// Removal of many entries at once, in both index modes, and of many
// variables of an environment.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "core/util/ordered_map.h"

namespace ov {
namespace {

using DirectMap = OrderedMap<std::uint32_t, std::uint32_t, SeededHash<std::uint32_t>, true>;

// The check runs both ways: position i must hold model[i], and index_of must send that key back to
// i, so a stale index after a removal shows as a mismatch. ASSERT_EQ stops at a size mismatch
// before at_index can read past the end.
template <class M, class K>
void expect_entries(const M& m, const std::vector<K>& model) {
  ASSERT_EQ(m.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(m.at_index(i).key, model[i]);
    EXPECT_EQ(m.index_of(model[i]), i);
  }
}

TEST(OrderedMapEraseIf, KeepsOrderAndLookupsInBothIndexModes) {
  // The first pass has dense keys 0..299. The second moves only the last key to 299 + 2^30, one
  // key far from the rest.
  for (std::uint32_t far : {0u, 1u << 30}) {
    SCOPED_TRACE(far);
    DirectMap m;
    std::vector<std::uint32_t> kept;
    for (std::uint32_t k = 0; k < 300; ++k) m.push_unchecked(k + (k == 299 ? far : 0), k);
    // The values with value % 3 == 1 are 1, 4, ..., 298, which is 100 of the 300, and erase_if
    // returns the count it removed.
    EXPECT_EQ(m.erase_if([](const auto& e) { return e.value % 3 == 1; }), 100u);
    for (std::uint32_t k = 0; k < 300; ++k) {
      if (k % 3 != 1) kept.push_back(k + (k == 299 ? far : 0));
    }
    expect_entries(m, kept);
    EXPECT_EQ(m.find(1u), nullptr);
    // A predicate that removes nothing returns 0. Pushing the removed key 1 again must then find
    // its new value.
    EXPECT_EQ(m.erase_if([](const auto&) { return false; }), 0u);
    m.push_unchecked(1u, 5);
    EXPECT_EQ(*m.find(1u), 5u);
  }
  // These are string keys under the default hash. The values below 40 go, leaving n40..n49 at
  // positions 0..9.
  OrderedMap<std::string, int> named;
  for (int i = 0; i < 50; ++i) named.insert("n" + std::to_string(i), i);
  named.erase_if([](const auto& e) { return e.value < 40; });
  std::vector<std::string> rest;
  for (int i = 40; i < 50; ++i) rest.push_back("n" + std::to_string(i));
  expect_entries(named, rest);
  EXPECT_EQ(named.find(std::string_view("n3")), nullptr);
}

// Removal by marked positions leaves what removal by predicate leaves, and
// the rebuilt index (from the stored hash fragments) finds every key.
TEST(OrderedMapEraseMarked, MatchesEraseIfInBothIndexModes) {
  for (std::uint32_t far : {0u, 1u << 30}) {
    SCOPED_TRACE(far);
    DirectMap by_pred, by_mark;
    for (std::uint32_t k = 0; k < 300; ++k) {
      by_pred.push_unchecked(k + (k == 299 ? far : 0), k);
      by_mark.push_unchecked(k + (k == 299 ? far : 0), k);
    }
    // Marks are 1 exactly where the predicate holds, so both maps must drop the same count and
    // keep the same order.
    std::vector<std::uint8_t> marks(300, 0);
    for (std::uint32_t k = 0; k < 300; ++k) marks[k] = k % 3 == 1;
    EXPECT_EQ(by_mark.erase_marked(marks), by_pred.erase_if([](const auto& e) { return e.value % 3 == 1; }));
    std::vector<std::uint32_t> kept;
    for (const auto& e : by_pred) kept.push_back(e.key);
    expect_entries(by_mark, kept);
    // All-zero marks of the current size remove nothing.
    EXPECT_EQ(by_mark.erase_marked(std::vector<std::uint8_t>(by_mark.size(), 0)), 0u);
    by_mark.push_unchecked(1u, 5);
    EXPECT_EQ(*by_mark.find(1u), 5u);
  }
  OrderedMap<std::string, int> named;
  std::vector<std::uint8_t> marks;
  std::vector<std::string> rest;
  for (int i = 0; i < 500; ++i) {
    named.insert("n" + std::to_string(i), i);
    // Every entry is marked except those with i % 7 == 3 (n3, n10, ..., n497). That keeps 72 of
    // the 500 and removes 428.
    marks.push_back(i % 7 != 3);
    if (i % 7 == 3) rest.push_back("n" + std::to_string(i));
  }
  EXPECT_EQ(named.erase_marked(marks), 500u - rest.size());
  expect_entries(named, rest);
  EXPECT_EQ(named.find(std::string_view("n4")), nullptr);
  named.insert("n4", 4);
  // A key inserted after removal is appended, at position 72, just past the survivors.
  EXPECT_EQ(named.index_of(std::string_view("n4")), rest.size());
  // Marking every entry removes all 73.
  EXPECT_EQ(named.erase_marked(std::vector<std::uint8_t>(named.size(), 1)), rest.size() + 1);
  EXPECT_TRUE(named.empty());
  EXPECT_EQ(named.find(std::string_view("n3")), nullptr);
}

// v0..v9 get ids 0..9.
TEST(EnvironmentRemoveVariables, RemovesManyInOnePass) {
  Environment env;
  for (int i = 0; i < 10; ++i) (void)env.add_variable("v" + std::to_string(i), Vtype::Binary, std::nullopt).expect();
  // The ids are listed out of order.
  const VarId gone[] = {7, 2, 3};
  env.remove_variables(gone);
  std::vector<std::string> names;
  for (const auto& e : env.variables()) names.push_back(e.value.name);
  EXPECT_EQ(names, (std::vector<std::string>{"v0", "v1", "v4", "v5", "v6", "v8", "v9"}));
  EXPECT_FALSE(env.contains("v2"));
  // Survivors keep their ids after the removal (v8 is still 8), and a new variable gets 10 rather
  // than the freed 2.
  EXPECT_EQ(env.find_id("v8"), VarId{8});
  EXPECT_EQ(env.find(3), nullptr);
  EXPECT_EQ(env.add_variable("v2", Vtype::Binary, std::nullopt).expect(), VarId{10});
}

}  // namespace
}  // namespace ov
