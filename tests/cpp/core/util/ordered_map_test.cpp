#include "core/util/ordered_map.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// consistent through growth, backward-shift deletion and both erase paths,
// with removals from either end (which leave empty places at the front) and
// one-pass removals and copies among them.
// A direct-indexed map runs the same script: keys below the slack keep it
// direct throughout, wider keys turn it hashed part-way.
template <class M>
void check_against_model(std::uint32_t key_range) {
  std::mt19937_64 rng(42);
  M m;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> model;
  for (int step = 0; step < 20000; ++step) {
    std::uint32_t key = static_cast<std::uint32_t>(rng() % key_range);
    auto it = std::find_if(model.begin(), model.end(), [&](auto& p) { return p.first == key; });
    switch (rng() % 8) {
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
      case 4:
      case 5:
      case 6:
        // The first entry (three times as often) or the last.
        if (!model.empty()) {
          auto at = step % 7 == 6 ? model.end() - 1 : model.begin();
          EXPECT_EQ(m.erase(at->first), at->second);
          model.erase(at);
        }
        break;
      case 7:
        if (step % 50 == 7) {
          // Every third entry at once, or a copy carried on with.
          if (step % 100 == 7) {
            M copy = m;
            m = copy;
          } else {
            std::size_t i = 0;
            m.erase_if([&](const auto&) { return i++ % 3 == 0; });
            std::size_t j = 0;
            std::erase_if(model, [&](const auto&) { return j++ % 3 == 0; });
          }
        }
        break;
    }
    if (step % 997 == 0) {
      ASSERT_EQ(m.size(), model.size());
      for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(m.index_of(model[i].first), i);
    }
  }
  ASSERT_EQ(m.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(m.at_index(i).key, model[i].first);
    EXPECT_EQ(*m.find(model[i].first), model[i].second);
    EXPECT_EQ(m.index_of(model[i].first), i);
  }
  auto doubled = m.template with_values<std::uint32_t>([&](std::size_t i) { return 2 * m.at_index(i).value; });
  ASSERT_EQ(doubled.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) EXPECT_EQ(*doubled.find(model[i].first), 2 * model[i].second);
  for (std::uint32_t k = key_range; k < key_range + 100; ++k) EXPECT_EQ(m.find(k), nullptr);
}

using DirectMap = OrderedMap<std::uint32_t, std::uint32_t, SeededHash<std::uint32_t>, true>;

TEST(OrderedMapTest, MatchesAModelUnderRandomOperations) {
  check_against_model<OrderedMap<std::uint32_t, std::uint32_t>>(700);
  check_against_model<DirectMap>(60);
  check_against_model<DirectMap>(700);
}

// Ascending keys with removals and a few keys far out: whichever index the
// map ends on, order, lookups and both erase paths agree with the model. A
// key near 2^32 must not size a table after it.
TEST(OrderedMapTest, DirectIndexFallsBackToHashingForFarKeys) {
  for (std::uint32_t far : {5000u, 70000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(far);
    DirectMap m;
    std::vector<std::uint32_t> model;
    for (std::uint32_t k = 0; k < 5000; ++k) {
      m.push_unchecked(k, k * 3);
      model.push_back(k);
      if (k % 7 == 3) {
        std::uint32_t gone = model[model.size() / 2];
        EXPECT_EQ(m.erase(gone), gone * 3);
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(model.size() / 2));
      }
      if (k == 1000) {
        m.push_unchecked(far, 1);  // past every key of the loop
        model.push_back(far);
      }
    }
    EXPECT_FALSE(m.swap_erase(5001u).has_value());
    ASSERT_EQ(m.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(m.at_index(i).key, model[i]);
      ASSERT_EQ(m.index_of(model[i]), i);
    }
    EXPECT_EQ(*m.find(far), 1u);
    DirectMap copy = m;
    EXPECT_EQ(copy.index_of(model.back()), model.size() - 1);
    m.clear();
    EXPECT_EQ(m.find(model[0]), nullptr);
    m.push_unchecked(7, 7);
    EXPECT_EQ(*m.find(7u), 7u);
  }
  DirectMap lone;
  lone.push_unchecked(0xFFFFFFFFu, 1);
  EXPECT_EQ(*lone.find(0xFFFFFFFFu), 1u);
  EXPECT_EQ(lone.find(0u), nullptr);
}

// A map of the same keys with other values takes over the index: it must
// find every key, and later pushes and removals on either map must leave
// the other as it was.
TEST(OrderedMapTest, WithValuesFindsEveryKeyAndStandsAlone) {
  OrderedMap<std::string, int> m;
  for (int i = 0; i < 300; ++i) m.push_unchecked("k" + std::to_string(i), i);
  for (int i = 0; i < 300; i += 7) (void)m.erase("k" + std::to_string(i));
  auto lengths = m.with_values<std::size_t>([&](std::size_t i) { return m.at_index(i).key.size(); });
  ASSERT_EQ(keys(lengths), keys(m));
  for (std::size_t i = 0; i < m.size(); ++i) {
    EXPECT_EQ(lengths.index_of(m.at_index(i).key), i);
    EXPECT_EQ(lengths.at_index(i).value, m.at_index(i).key.size());
  }
  EXPECT_EQ(lengths.find(std::string("k0")), nullptr);
  lengths.push_unchecked("extra", 5);
  (void)lengths.erase(std::string("k1"));
  EXPECT_EQ(*lengths.find(std::string("extra")), 5u);
  EXPECT_EQ(m.find(std::string("extra")), nullptr);
  EXPECT_EQ(*m.find(std::string("k1")), 1);

  DirectMap dense;
  for (std::uint32_t k = 0; k < 50; ++k) dense.push_unchecked(k, k);
  (void)dense.erase(10u);
  auto doubled = dense.with_values<std::uint32_t>([&](std::size_t i) { return 2 * dense.at_index(i).value; });
  for (std::size_t i = 0; i < dense.size(); ++i) EXPECT_EQ(doubled.index_of(dense.at_index(i).key), i);
  EXPECT_EQ(*doubled.find(49u), 98u);
  EXPECT_EQ(doubled.find(10u), nullptr);
}

// Keys pushed as 0, 1, 2, ... need no table; each way out of that state
// must leave lookups, order and later pushes as a plain model has them.
TEST(OrderedMapTest, DenseKeysFromZeroLeaveTheIdentityIndexSafely) {
  using Model = std::vector<std::uint32_t>;
  const std::vector<std::pair<const char*, void (*)(DirectMap&, Model&)>> exits = {
      {"push out of order", [](DirectMap& m, Model& k) { m.push_unchecked(40, 0); k.push_back(40); }},
      {"push far", [](DirectMap& m, Model& k) { m.push_unchecked(0xFFFFFFF0u, 0); k.push_back(0xFFFFFFF0u); }},
      {"erase", [](DirectMap& m, Model& k) { (void)m.erase(3u); k.erase(k.begin() + 3); }},
      {"erase last", [](DirectMap& m, Model& k) { (void)m.erase(k.back()); k.pop_back(); }},
      {"swap_erase", [](DirectMap& m, Model& k) { (void)m.swap_erase(2u); k[2] = k.back(); k.pop_back(); }},
      {"erase_if", [](DirectMap& m, Model& k) {
         m.erase_if([](const auto& e) { return e.key % 3 == 1; });
         std::erase_if(k, [](std::uint32_t x) { return x % 3 == 1; });
       }},
      {"clear", [](DirectMap& m, Model& k) { m.clear(); k.clear(); }},
  };
  for (const auto& [what, leave] : exits) {
    SCOPED_TRACE(what);
    DirectMap m;
    Model k;
    for (std::uint32_t i = 0; i < 20; ++i) {
      m.push_unchecked(i, i);
      k.push_back(i);
    }
    EXPECT_EQ(m.find(20u), nullptr);
    leave(m, k);
    for (std::uint32_t i = 100; i < 110; ++i) {
      m.push_unchecked(i, i);
      k.push_back(i);
    }
    DirectMap copy = m;
    for (const DirectMap* map : {&m, &copy}) {
      ASSERT_EQ(map->size(), k.size());
      for (std::size_t i = 0; i < k.size(); ++i) {
        EXPECT_EQ(map->at_index(i).key, k[i]);
        EXPECT_EQ(map->index_of(k[i]), i);
      }
      for (std::uint32_t gone : {0u, 1u, 2u, 3u, 19u, 40u, 0xFFFFFFF0u}) {
        if (std::find(k.begin(), k.end(), gone) == k.end()) {
          EXPECT_EQ(map->find(gone), nullptr) << gone;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ov
