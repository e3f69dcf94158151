// Runs in a process of its own: it raises the allocator's thresholds, so
// that blocks of a few MB come from its heap and freed room stays there, as
// in a process that has freed a large block before.
//
// A dense QUBO import carves its rows, 32 MB at 2000 x 2000, from the heap,
// which grows for them into memory not yet mapped: that room is marked for
// huge pages before the rows are written.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <malloc.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "../core/util/mapping_flags.h"
#include "core/expression/expression.h"

namespace ov {
namespace {

using testing_support::marked_for_huge_pages;
using testing_support::system_has_huge_pages;

TEST(QuboImportRoom, RowsOnFreshHeapAreMarkedForHugePages) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has a heap of its own, which the thresholds do not reach";
#endif
  if (!system_has_huge_pages()) GTEST_SKIP() << "the kernel maps no transparent huge pages";
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 64 << 20), 1);
  ASSERT_EQ(mallopt(M_TRIM_THRESHOLD, 256 << 20), 1);
  constexpr std::size_t n = 2000;
  std::vector<double> values(n * n);
  for (std::size_t c = 0; c < values.size(); ++c) values[c] = 1.0 + static_cast<double>(c % 7);
  // The matrix, on the heap too, is room the allocator had no call to mark.
  if (marked_for_huge_pages(values.data() + values.size() / 2)) {
    GTEST_SKIP() << "the allocator marks its heap for huge pages itself";
  }
  const Expression e = Expression::from_qubo_matrix(values, n, std::nullopt, SharedEnvironment::new_empty());
  ASSERT_TRUE(e.has_quadratic());
  const auto& rows = e.quadratic()->adj();
  ASSERT_EQ(rows.size(), n - 1);
  // A row about halfway through the rows' bytes.
  EXPECT_TRUE(marked_for_huge_pages(rows[n / 4].neighborhood.terms.data()));
}

}  // namespace
}  // namespace ov
#endif
