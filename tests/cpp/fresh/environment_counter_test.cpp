// Runs in a process of its own: the environment counter starts at 0 there.
#include <gtest/gtest.h>

#include "core/environment/shared_environment.h"

namespace ov {
namespace {

TEST(EnvironmentCounterTest, FirstEnvironmentsOfAProcess) {
  auto first = SharedEnvironment::new_empty();
  auto second = SharedEnvironment::new_empty();
  EXPECT_EQ(first.id(), 0u);
  EXPECT_EQ(second.id(), 1u);
  EXPECT_EQ(first.deep_clone().id(), 2u);
}

}  // namespace
}  // namespace ov
