// Runs in a process of its own: the constraint-name counter starts at 0 there.
#include <gtest/gtest.h>

#include "core/model/constraint_collection.h"

namespace ov {
namespace {

TEST(ConstraintCounterTest, FirstGeneratedNamesOfAProcess) {
  auto env = SharedEnvironment::new_empty();
  Variable x = env.add_variable("x", Vtype::Binary, std::nullopt).expect();
  auto lhs = [&] { return x.mul_scalar(1.0).expect(); };

  Constraint first = Constraint::make(lhs(), Comparator::Le, std::nullopt, 1.0).expect();
  EXPECT_EQ(first.name(), "c0");
  EXPECT_TRUE(first.auto_name());
  // Failures and named constructions draw no number.
  EXPECT_FALSE(Constraint::make(lhs(), Comparator::Le, std::string(""), 1.0).ok());
  EXPECT_FALSE(Constraint::make(lhs(), Comparator::Le, std::string("inf"), 1.0).ok());
  EXPECT_EQ(Constraint::make(lhs(), Comparator::Le, std::string("c1"), 1.0).expect().name(), "c1");
  Constraint second = Constraint::make(lhs(), Comparator::Eq, std::nullopt, 1.0).expect();
  EXPECT_EQ(second.name(), "c1");
  EXPECT_TRUE(second.auto_name());

  // A collection keys generated names by its own size, not by the counter.
  for (int i = 0; i < 4; ++i) (void)Constraint::make(lhs(), Comparator::Le, std::nullopt, 1.0).expect();
  Constraint c6 = Constraint::make(lhs(), Comparator::Le, std::nullopt, 1.0).expect();
  EXPECT_EQ(c6.name(), "c6");
  ConstraintCollection cc;
  EXPECT_EQ(cc.add_constraint(std::move(c6)).expect(), "c0");
  EXPECT_EQ(cc.get("c0").expect()->name(), "c0");
  EXPECT_FALSE(cc.get("c0").expect()->auto_name());
}

}  // namespace
}  // namespace ov
