// Runs in a process of its own: it sets the allocator's mapping threshold,
// and keeps the kernel from mapping huge pages of its own accord.
//
// The triangle of a QUBO export, 4.2 MB at 1024 variables, is written whole
// in the call that makes it. Fresh from the system, it lies on memory marked
// for huge pages, whether the allocator maps it for itself (as in a new
// process) or carves it from a heap grown for it (as after a large block was
// freed, the usual case in a script); room the heap hands out again is
// cleared before the terms are added in.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

#include "../core/util/mapping_flags.h"
#include "core/util/large_buffer.h"
#include "translate/model/qubo/qubo.h"

namespace ov {
namespace {

using testing_support::marked_for_huge_pages;
using testing_support::system_has_huge_pages;

// The smallest export whose triangle holds a whole huge page wherever the
// allocator puts it (16 bytes past a huge-page boundary at worst): at 1000
// variables, 4,004,000 bytes, one that starts less than 190 kB past a
// boundary holds none, and is rightly left unmarked.
constexpr std::size_t n = 1024;
static_assert(n * (n + 1) / 2 * sizeof(double) + alignof(std::max_align_t) >= 2 * large_buffer::kHugePageBytes);

Model model_of(const std::vector<double>& values) {
  Result<Model> m = qubo::qubo_to_model(values, n, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  if (!m.ok()) throw std::runtime_error("the test's model");
  return std::move(m).value();
}

TEST(QuboExportRoom, FreshTriangleIsMarkedForHugePages) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator has a heap of its own, which the thresholds do not reach";
#endif
  if (!system_has_huge_pages()) GTEST_SKIP() << "the kernel maps no transparent huge pages";
  ASSERT_TRUE(testing_support::keep_huge_pages_off());
  // The allocator maps every block of 128 kB on for itself, and returns it
  // when freed: the import's room for its rows, which it marks for huge
  // pages, is not left in the heap for the export's triangle.
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 << 10), 1);
  std::vector<double> values(n * n);
  for (std::size_t c = 0; c < values.size(); ++c) values[c] = 1.0 + static_cast<double>(c % 7);
  const Model dense = model_of(values);
  std::fill(values.begin(), values.end(), 0.0);
  for (std::size_t i = 0; i < n; ++i) values[i * n + i] = 2.0;
  const Model diagonal = model_of(values);

  {
    Result<qubo::PackedQubo> q = qubo::model_to_packed_qubo(dense);
    ASSERT_TRUE(q.ok());
    EXPECT_TRUE(marked_for_huge_pages(q.value().upper.data() + q.value().upper.size() / 2));
  }
  // From the heap, which grows for it, and keeps it when it is freed.
  ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 64 << 20), 1);
  ASSERT_EQ(mallopt(M_TRIM_THRESHOLD, 256 << 20), 1);
  // Its mark is checked after the next export: a failure reported here
  // would take room of the heap and move the next triangle.
  const double* room = nullptr;
  bool heap_room_marked = false;
  {
    Result<qubo::PackedQubo> q = qubo::model_to_packed_qubo(dense);
    ASSERT_TRUE(q.ok());
    room = q.value().upper.data();
    heap_room_marked = marked_for_huge_pages(room + q.value().upper.size() / 2);
  }
  // The same room again, written by the export before: every cell the
  // diagonal model leaves alone is zero.
  Result<qubo::PackedQubo> q = qubo::model_to_packed_qubo(diagonal);
  ASSERT_TRUE(q.ok());
  const auto& upper = q.value().upper;
  EXPECT_TRUE(heap_room_marked);
  EXPECT_EQ(q.value().upper.data(), room) << "the heap did not hand the room out again";
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(upper[at], 2.0) << i;
    EXPECT_TRUE(std::all_of(upper.begin() + at + 1, upper.begin() + at + (n - i), [](double v) { return v == 0.0; }))
        << i;
    at += n - i;
  }
}

}  // namespace
}  // namespace ov
#endif
