// A solution's columns by name, in their order. Copying a column shares its
// list and dropping one releases it, each an atomic update that waits for
// the list's header; on a wide solution those headers lie outside the caches
// and would be waited for one by one. Copies and drops of the whole map
// fetch the headers a few columns ahead of the one they reach, so that the
// waits overlap.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "core/solution/sample_column.h"
#include "core/util/ordered_map.h"

namespace ov {

class SampleColumns : public OrderedMap<std::string, SampleColumn> {
  using Base = OrderedMap<std::string, SampleColumn>;

 public:
  // How many columns ahead a header is fetched when the columns are copied or released.
  // Exercised by bench/core/transform/transform_bench.cpp BM_MapBack; not tuned.
  static constexpr std::size_t kAhead = 8;

  SampleColumns() = default;
  SampleColumns(const SampleColumns& other) : Base(other.copy_looking_ahead(kAhead, fetch)) {}
  SampleColumns(SampleColumns&&) noexcept = default;
  SampleColumns& operator=(const SampleColumns& other) {
    if (this != &other) {
      SampleColumns copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  SampleColumns& operator=(SampleColumns&& other) noexcept {
    if (this != &other) {
      release();
      Base::operator=(std::move(other));
    }
    return *this;
  }
  ~SampleColumns() { release(); }

 private:
  static void fetch(const Entry& entry) { entry.value.prefetch_header(); }

  // Lets go of every column's list, in order, leaving the entries in place.
  void release() {
    const std::size_t n = size();
    for (std::size_t i = 0; i < std::min(kAhead, n); ++i) fetch(at_index(i));
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) fetch(at_index(i + kAhead));
      at_index(i).value = SampleColumn();
    }
  }
};

}  // namespace ov
