#include "core/util/ordered_map.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace ov {
namespace {

template <class M>
std::vector<std::string> keys(const M& m) {
  std::vector<std::string> out;
  for (const auto& e : m) out.push_back(e.key);
  return out;
}

TEST(OrderedMapTest, KeepsInsertionOrderThroughReplaceAndErase) {
  OrderedMap<std::string, int> m;
  for (const char* k : {"d", "b", "a", "c", "e"}) m.insert(k, 1);
  auto [idx, inserted] = m.insert("a", 7);  // replace in place
  EXPECT_FALSE(inserted);
  EXPECT_EQ(idx, 2u);
  EXPECT_EQ(*m.find("a"), 7);
  EXPECT_EQ(m.erase(std::string_view("b")), 1);
  EXPECT_EQ(keys(m), (std::vector<std::string>{"d", "a", "c", "e"}));
  EXPECT_EQ(m.swap_erase(std::string_view("d")), 1);
  EXPECT_EQ(keys(m), (std::vector<std::string>{"e", "a", "c"}));
  EXPECT_FALSE(m.erase(std::string_view("zz")).has_value());
  // A copy iterates like its source.
  OrderedMap<std::string, int> copy = m;
  EXPECT_EQ(keys(copy), keys(m));
  EXPECT_EQ(*copy.find("a"), 7);
}

// Random operations checked against a plain model: the index must stay
// consistent through growth, backward-shift deletion and both erase paths.
TEST(OrderedMapTest, MatchesAModelUnderRandomOperations) {
  std::mt19937_64 rng(42);
  OrderedMap<std::uint32_t, std::uint32_t> m;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> model;
  for (int step = 0; step < 20000; ++step) {
    std::uint32_t key = static_cast<std::uint32_t>(rng() % 700);
    auto it = std::find_if(model.begin(), model.end(), [&](auto& p) { return p.first == key; });
    switch (rng() % 4) {
      case 0:
      case 1:
        m.insert(key, static_cast<std::uint32_t>(step));
        if (it == model.end()) model.emplace_back(key, step);
        else it->second = static_cast<std::uint32_t>(step);
        break;
      case 2: {
        auto removed = m.erase(key);
        EXPECT_EQ(removed.has_value(), it != model.end());
        if (it != model.end()) model.erase(it);
        break;
      }
      case 3: {
        auto removed = m.swap_erase(key);
        EXPECT_EQ(removed.has_value(), it != model.end());
        if (it != model.end()) {
          *it = model.back();
          model.pop_back();
        }
        break;
      }
    }
  }
  ASSERT_EQ(m.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(m.at_index(i).key, model[i].first);
    EXPECT_EQ(*m.find(model[i].first), model[i].second);
  }
  for (std::uint32_t k = 700; k < 800; ++k) EXPECT_EQ(m.find(k), nullptr);
}

}  // namespace
}  // namespace ov
