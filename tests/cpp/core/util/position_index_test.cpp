#include "core/util/position_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ov {
namespace {

// An index over a plain list of keys, driven by insertions, removals from
// anywhere and rebuilds, with both slot forms: the narrow one throughout, and
// one that turns wide part-way. Every key must be found at its position and
// no removed key found.
TEST(PositionIndexTest, FollowsItsItemsInBothSlotForms) {
  for (std::size_t narrow : {std::size_t{1} << 30, std::size_t{300}}) {
    SCOPED_TRACE(narrow);
    std::mt19937 rng(3);
    std::vector<std::string> items;
    PositionIndex index(narrow);
    auto key_at = [&](std::size_t p) -> const std::string& { return items[p]; };
    auto check = [&] {
      for (std::size_t p = 0; p < items.size(); ++p) {
        ASSERT_EQ(index.find(items[p], index.hash_of(items[p]), key_at), p) << items[p];
      }
      for (const char* absent : {"", "absent", "k-1"}) {
        EXPECT_FALSE(index.find(absent, index.hash_of(absent), key_at).has_value());
      }
    };
    index.reserve(64, key_at);
    for (int k = 0; k < 1000; ++k) {
      items.push_back("k" + std::to_string(k));
      index.insert(index.hash_of(items.back()), items.size() - 1, key_at);
      if (k % 5 == 4) {
        // Near the end (slots found one by one) or anywhere (one pass over them).
        const std::size_t p = k % 2 ? items.size() - 1 - rng() % 4 : rng() % items.size();
        index.erase_shifting(index.hash_of(items[p]), p, items.size(), key_at);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(p));
      }
      if (k % 97 == 0) check();
    }
    check();
    items.erase(items.begin(), items.begin() + 10);
    index.rebuild(items.size(), key_at);
    check();
  }
}

}  // namespace
}  // namespace ov
