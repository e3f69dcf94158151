#include "core/solution/recycled_lists.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/solution/sample_column.h"

namespace ov {
namespace {

constexpr std::size_t kMinValues = recycled_lists::kMinBytes / sizeof(double);

std::vector<double> list_of(std::size_t capacity) {
  std::vector<double> v;
  v.reserve(capacity);
  v.push_back(1.0);
  return v;
}

// A dropped column's large list goes to the next column that needs that
// much room, empty; small ones are not kept, nor is one far too large.
TEST(RecycledLists, ColumnsHandOnTheirLists) {
  recycled_lists::clear();
  const double* block = nullptr;
  {
    SampleColumn dropped(ColumnKind::Binary, list_of(2 * kMinValues));
    block = dropped.values().data();
    SampleColumn small(ColumnKind::Binary, list_of(kMinValues / 2));
  }
  EXPECT_EQ(recycled_lists::kept_bytes(), 2 * recycled_lists::kMinBytes);
  // A small need takes none, and is not worth mapping ahead either.
  SampleColumn small_need(ColumnKind::Real);
  EXPECT_FALSE(small_need.reserve_for_writing(kMinValues - 1));
  EXPECT_NE(small_need.values().data(), block);
  SampleColumn next(ColumnKind::Spin);
  EXPECT_FALSE(next.reserve_for_writing(2 * kMinValues - 5));  // mapped already
  EXPECT_EQ(next.values().data(), block);
  EXPECT_TRUE(next.values().empty());
  EXPECT_EQ(recycled_lists::kept_bytes(), 0u);
  // A list that is shared is copied before it is written, and the copy is
  // not taken from the kept ones.
  SampleColumn filled(ColumnKind::Real, std::vector<double>(kMinValues, 3.0));
  SampleColumn copy = filled;
  EXPECT_TRUE(copy.reserve_for_writing(kMinValues));  // a new block of its own
  EXPECT_NE(copy.values().data(), filled.values().data());
  EXPECT_EQ(filled.values(), copy.values());
}

// The smallest list that fits is taken; the oldest lists make way for the
// newest past the bounds on count and bytes.
TEST(RecycledLists, TakesTheBestFitAndKeepsTheNewest) {
  recycled_lists::clear();
  recycled_lists::give(list_of(3 * kMinValues));
  recycled_lists::give(list_of(kMinValues));
  recycled_lists::give(list_of(2 * kMinValues));
  auto fit = recycled_lists::take(kMinValues + 1);
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->capacity(), 2 * kMinValues);
  EXPECT_TRUE(fit->empty());
  EXPECT_FALSE(recycled_lists::take(4 * kMinValues).has_value());

  recycled_lists::clear();
  for (std::size_t i = 0; i < recycled_lists::kMaxLists + 3; ++i) recycled_lists::give(list_of(kMinValues + i));
  auto smallest = recycled_lists::take(kMinValues);
  ASSERT_TRUE(smallest.has_value());
  EXPECT_EQ(smallest->capacity(), kMinValues + 3);

  recycled_lists::clear();
  const std::size_t half = recycled_lists::kMaxBytes / sizeof(double) / 2;
  recycled_lists::give(list_of(half));
  recycled_lists::give(list_of(half + 1));  // the earlier one must go
  EXPECT_EQ(recycled_lists::kept_bytes(), (half + 1) * sizeof(double));
  recycled_lists::give(list_of(4 * half));  // more than may be kept at all
  EXPECT_EQ(recycled_lists::kept_bytes(), (half + 1) * sizeof(double));
  recycled_lists::clear();
  EXPECT_EQ(recycled_lists::kept_bytes(), 0u);
}

}  // namespace
}  // namespace ov
