#include "core/util/shared.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "error/internal_failure.h"

namespace ov {
namespace {

TEST(SharedTest, GuardKeepsTheBlockAlive) {
  struct Probe {
    std::atomic<int>* destroyed;
    ~Probe() { destroyed->fetch_add(1); }
  };
  std::atomic<int> destroyed{0};
  auto handle = std::make_unique<Shared<Probe>>(Shared<Probe>::make(Probe{&destroyed}));
  destroyed = 0;  // the temporary Probe moved into the block
  {
    auto guard = handle->read();
    EXPECT_EQ(handle->use_count(), 2u);
    handle.reset();
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(destroyed.load(), 1);
}

// Handles counted ahead: each taken one is a full reference, those never
// taken are given back, and one taken past the batch is counted as usual;
// the block goes when the last handle does, whichever outlives the other.
TEST(SharedTest, BatchCountsEveryHandleOnce) {
  struct Probe {
    std::atomic<int>* destroyed;
    ~Probe() { destroyed->fetch_add(1); }
  };
  std::atomic<int> destroyed{0};
  auto original = std::make_unique<Shared<Probe>>(Shared<Probe>::make(Probe{&destroyed}));
  destroyed = 0;
  std::vector<Shared<Probe>> taken;
  {
    Shared<Probe>::Batch batch(*original, 3);
    EXPECT_EQ(original->use_count(), 4u);
    taken.push_back(batch.take());
    taken.push_back(batch.take());
    EXPECT_EQ(batch.left(), 1u);
    EXPECT_EQ(original->use_count(), 4u);
  }
  EXPECT_EQ(original->use_count(), 3u);
  {
    Shared<Probe>::Batch batch(*original, 1);
    taken.push_back(batch.take());
    taken.push_back(batch.take());  // past the batch
    EXPECT_EQ(original->use_count(), 5u);
    original.reset();  // the batch outlives the handle it was made from
  }
  EXPECT_EQ(taken[0].use_count(), 4u);
  EXPECT_TRUE(taken[0].same(taken[3]));
  taken.pop_back();
  taken.pop_back();
  taken.pop_back();
  EXPECT_EQ(destroyed.load(), 0);
  taken.clear();
  EXPECT_EQ(destroyed.load(), 1);

  // Given back by the batch: the last references go with it.
  auto alone = std::make_unique<Shared<Probe>>(Shared<Probe>::make(Probe{&destroyed}));
  destroyed = 0;
  {
    Shared<Probe>::Batch batch(*alone, 2);
    alone.reset();
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(SharedTest, TakingAHeldLockAgainFailsInsteadOfHanging) {
  auto s = Shared<int>::make(1);
  {
    auto r = s.read();
    EXPECT_TRUE(s.locked_by_this_thread());
    EXPECT_THROW((void)s.read(), InternalFailure);
    EXPECT_THROW((void)s.write(), InternalFailure);
  }
  EXPECT_FALSE(s.locked_by_this_thread());
  {
    auto w = s.write();
    EXPECT_THROW((void)s.read(), InternalFailure);
    *w = 2;
  }
  EXPECT_EQ(*s.read(), 2);
  // Another value's lock is independent.
  auto t = Shared<int>::make(3);
  auto r1 = s.read();
  auto r2 = t.read();
  EXPECT_EQ(*r1 + *r2, 5);
}

TEST(SharedTest, WritersExcludeReadersAcrossThreads) {
  auto s = Shared<std::vector<int>>::make();
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if ((i + t) % 3 == 0) {
          auto w = s.write();
          w->push_back(i);
          w->push_back(i);
        } else {
          auto r = s.read();
          if (r->size() % 2 != 0) torn = true;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(s.read()->size() % 2, 0u);
}

}  // namespace
}  // namespace ov
