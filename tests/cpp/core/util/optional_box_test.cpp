/*
 * Checks that OptionalBox<std::vector<int>> acts as a value. A copy gets its own vector, while a
 * move hands the same storage over and leaves the source empty. Assignment from a box, a value or
 * std::nullopt sets or clears it, and equality looks at presence before contents.
 */
#include "core/util/optional_box.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace ov {
namespace {

using Box = OptionalBox<std::vector<int>>;

TEST(OptionalBoxTest, CopyIsDeepAndMoveHandsThePointerOver) {
  Box a;
  EXPECT_FALSE(a.has_value());
  a.emplace(std::vector<int>{1, 2});
  Box b = a;
  b->push_back(3);
  EXPECT_EQ(*a, (std::vector<int>{1, 2}));
  EXPECT_EQ(*b, (std::vector<int>{1, 2, 3}));

  // The data pointer is taken before the move, so an equal pointer afterwards shows the vector's
  // storage was handed over, not copied.
  const int* data = b->data();
  Box c = std::move(b);
  EXPECT_FALSE(b.has_value());
  EXPECT_EQ(c->data(), data);

  // Copy-assignment over a present value, then from an absent one.
  c = a;
  EXPECT_EQ(*c, (std::vector<int>{1, 2}));
  // Different data pointers show that copy-assignment built a vector of its own instead of sharing
  // a's.
  EXPECT_NE(c->data(), a->data());
  c = Box();
  EXPECT_FALSE(c);
  EXPECT_THROW((void)c.value(), std::bad_optional_access);

  a = std::vector<int>{7};
  EXPECT_EQ(a.value(), (std::vector<int>{7}));
  a = std::nullopt;
  EXPECT_FALSE(a);
}

TEST(OptionalBoxTest, EqualityComparesPresenceThenContents) {
  struct Case {
    std::optional<std::vector<int>> a, b;
    bool equal;
  };
  // An absent box and a box holding an empty vector differ, so presence decides before contents.
  // Each case is also checked with its sides swapped.
  const Case cases[] = {
      {std::nullopt, std::nullopt, true},
      {std::nullopt, std::vector<int>{}, false},
      {std::vector<int>{}, std::vector<int>{}, true},
      {std::vector<int>{1}, std::vector<int>{1}, true},
      {std::vector<int>{1}, std::vector<int>{2}, false},
  };
  for (const auto& c : cases) {
    Box a, b;
    if (c.a) a.emplace(*c.a);
    if (c.b) b.emplace(*c.b);
    EXPECT_EQ(a == b, c.equal);
    EXPECT_EQ(b == a, c.equal);
  }
}

}  // namespace
}  // namespace ov
