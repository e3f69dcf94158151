#include "core/util/position_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ov {
namespace {

// An index over a plain list of keys, driven by insertions (plain, and
// `insert_absent`, which must refuse a key present and report where it is),
// removals from anywhere and rebuilds, with both slot forms: the narrow one
// throughout, and one that turns wide part-way. Every key must be found at
// its position and no removed key found.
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
      if (k % 2 == 0) {
        index.insert(index.hash_of(items.back()), items.size() - 1, key_at);
      } else {
        ASSERT_FALSE(index.insert_absent(items.back(), index.hash_of(items.back()), items.size() - 1, key_at));
        // A key already held: its position.
        const std::size_t p = rng() % items.size();
        ASSERT_EQ(index.insert_absent(items[p], index.hash_of(items[p]), items.size(), key_at), p);
      }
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

// Items removed from the front as a queue drains, and places left empty as a
// list with a gap at its front leaves them: through growth (which rehashes
// around the gaps) and both slot forms, every key is found where it is.
TEST(PositionIndexTest, FollowsRemovalsFromTheFrontAndGaps) {
  for (std::size_t narrow : {std::size_t{1} << 30, std::size_t{300}}) {
    SCOPED_TRACE(narrow);
    // Positions count from the first item; removing it moves the rest down.
    std::vector<std::string> queue;
    PositionIndex index(narrow);
    auto queue_at = [&](std::size_t p) -> const std::string& { return queue[p]; };
    for (int k = 0; k < 3000; ++k) {
      queue.push_back("q" + std::to_string(k));
      index.insert(index.hash_of(queue.back()), queue.size() - 1, queue_at);
      if (k % 3 == 2) {
        index.erase_front(index.hash_of(queue.front()), queue_at);
        queue.erase(queue.begin());
      }
      if (k % 5 == 4 && queue.size() > 2) {
        const std::size_t p = queue.size() / 2;
        index.erase_shifting(index.hash_of(queue[p]), p, queue.size(), queue_at);
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(p));
      }
    }
    for (std::size_t p = 0; p < queue.size(); ++p) {
      ASSERT_EQ(index.find(queue[p], index.hash_of(queue[p]), queue_at), p) << queue[p];
    }
    EXPECT_FALSE(index.find("q0", index.hash_of("q0"), queue_at).has_value());

    // Places in a list whose front places are emptied and later dropped.
    std::vector<std::string> list;
    std::size_t head = 0;
    PositionIndex places(narrow);
    auto place_at = [&](std::size_t p) -> const std::string& { return list[p]; };
    for (int k = 0; k < 3000; ++k) {
      list.push_back("p" + std::to_string(k));
      places.insert(places.hash_of(list.back()), list.size() - 1, place_at);
      if (k % 2 == 1) {
        places.erase(places.hash_of(list[head]), head, place_at);
        list[head++] = "gone";
      }
      if (head > list.size() - head) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(head));
        places.shift_down(head);
        head = 0;
      }
    }
    for (std::size_t p = head; p < list.size(); ++p) {
      ASSERT_EQ(places.find(list[p], places.hash_of(list[p]), place_at), p) << list[p];
    }
    EXPECT_FALSE(places.find("p0", places.hash_of("p0"), place_at).has_value());
  }
}

}  // namespace
}  // namespace ov
