// Tests of timings: the span between start and end (borrows, the extremes of
// the clock's range, an end before the start), reading the clock, and
// equality including the optional QPU time.
#include "core/timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace ov {
namespace {

// The extremes of the signed seconds field; spanning from one to the other needs the whole
// unsigned range of the duration's seconds.
constexpr std::int64_t kMinSecs = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxSecs = std::numeric_limits<std::int64_t>::max();

TEST(Timing, TotalIsEndMinusStart) {
  struct Case {
    SystemTime start;
    SystemTime end;
    Duration expected;
  };
  // The nanoseconds borrow from the seconds when the end's nanos are smaller. For example, {10,
  // 900000000} to {11, 100000000} gives 1 second minus 800000000 nanos, which is {0, 200000000}.
  // In the last case, kMaxSecs minus kMinSecs is the unsigned maximum, and the borrow leaves one
  // less second and 1 nano.
  const Case cases[] = {
      {{10, 5}, {10, 5}, {0, 0}},
      {{0, 0}, {0, 0}, {0, 0}},
      {{10, 900000000}, {11, 100000000}, {0, 200000000}},
      {{10, 100000000}, {12, 900000000}, {2, 800000000}},
      {{10, 999999999}, {11, 0}, {0, 1}},
      {{-1, 500000000}, {0, 0}, {0, 500000000}},
      {{-5, 0}, {3, 0}, {8, 0}},
      {{kMinSecs, 0}, {kMaxSecs, 999999999},
       {std::numeric_limits<std::uint64_t>::max(), 999999999}},
      {{kMinSecs, 999999999}, {kMaxSecs, 0}, {std::numeric_limits<std::uint64_t>::max() - 1, 1}},
  };
  for (const Case& c : cases) {
    Timing t{c.start, c.end, std::nullopt};
    Result<Duration> total = t.total();
    // ASSERT stops this case before the failed result is dereferenced, and streams its error
    // message.
    ASSERT_TRUE(total.ok()) << total.error().message();
    EXPECT_EQ(total->secs, c.expected.secs);
    EXPECT_EQ(total->nanos, c.expected.nanos);
  }
}

TEST(Timing, TotalFailsWhenEndPrecedesStart) {
  struct Case {
    SystemTime start;
    SystemTime end;
  };
  const Case cases[] = {
      {{10, 5}, {10, 4}},             // one nanosecond back
      {{11, 0}, {10, 999999999}},     // one nanosecond back across a second
      {{0, 0}, {-1, 999999999}},      // across the epoch
      {{kMaxSecs, 0}, {kMinSecs, 0}},
  };
  for (const Case& c : cases) {
    // The error carries a kind, the bare payload, and a message that wraps the payload in quotes
    // after a fixed prefix.
    Result<Duration> total = Timing{c.start, c.end, 1.5}.total();
    ASSERT_FALSE(total.ok());
    EXPECT_EQ(total.error().kind(), ErrorKind::Internal);
    EXPECT_EQ(total.error().payload(), "second time provided was later than self");
    EXPECT_EQ(total.error().message(),
              "internal OrvoModel error: 'second time provided was later than self'");
  }
}

TEST(Timing, NowAndFromStartReadTheRealTimeClock) {
  SystemTime before = Timing::now();
  // Any run of these tests happens well after 2020-01-01.
  EXPECT_GT(before.secs, 1577836800);
  EXPECT_LT(before.nanos, 1000000000u);

  // The start lies three seconds before the first clock reading, so a later reading by from_start
  // must give a span of at least 3 seconds.
  SystemTime start{before.secs - 3, 250};
  Timing t = Timing::from_start(start);
  EXPECT_EQ(t.start, start);
  EXPECT_GE(t.end, before);
  EXPECT_LT(t.end.nanos, 1000000000u);
  EXPECT_FALSE(t.qpu.has_value());
  ASSERT_TRUE(t.total().ok());
  EXPECT_GE(t.total()->secs, 3u);
}

TEST(Timing, EqualityComparesEveryFieldAndQpuAsFloat) {
  const Timing base{{1, 2}, {3, 4}, std::nullopt};
  struct Case {
    Timing other;
    bool equal;
  };
  const Case cases[] = {
      {{{1, 2}, {3, 4}, std::nullopt}, true},
      {{{1, 2}, {3, 4}, 0.0}, false},
      {{{1, 3}, {3, 4}, std::nullopt}, false},
      {{{1, 2}, {4, 4}, std::nullopt}, false},
  };
  // The second case differs only in having a qpu value: an empty qpu and 0.0 compare unequal.
  for (const Case& c : cases) EXPECT_EQ(base == c.other, c.equal);

  const Timing zero{{1, 2}, {3, 4}, 0.0};
  // qpu compares as a double, so 0.0 and -0.0 are equal while the smallest nonzero difference is
  // not, and a Timing holding NaN is unequal even to itself.
  EXPECT_EQ(zero, (Timing{{1, 2}, {3, 4}, -0.0}));
  EXPECT_NE(zero, (Timing{{1, 2}, {3, 4}, 1e-300}));
  const Timing nan{{1, 2}, {3, 4}, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_NE(nan, nan);
}

}  // namespace
}  // namespace ov
