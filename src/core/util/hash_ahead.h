// Values of a list's items computed a fixed distance ahead of their use: a
// loop inserting names into a hash index hashes each name (and loads its
// slot) a few items early, so that the cache misses of the lookups overlap
// instead of stalling one item each. Only the order of the work changes:
// the values are the ones computed at the item itself.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

namespace ov {

// `fill(k, slot)` writes item k's value into `slot` (and may start the
// loads it will need). It is called once per item, in order of k, and only
// for k below `count`: a list shorter than its loop expects is never read
// past its end here, so the loop fails where it would without the helper.
// A `count` the loop cannot know (items found as they come) may be given as
// the largest size, with `fill` marking the slots past the last item.
//
// `take(k)`, called for k = 0, 1, ... in order, gives item k's value and
// fills item k + Distance's. The value stays valid through the next
// `Distance - 1` takes (`take(k + Distance)` refills its slot): the ring
// holds twice the distance, so the slot being read is never the one being
// filled.
template <std::size_t Distance, class Value, class Fill>
class HashAhead {
 public:
  static_assert(Distance > 0 && (Distance & (Distance - 1)) == 0, "a power of two: the ring index is a mask");

  HashAhead(std::size_t count, Fill fill) : count_(count), fill_(std::move(fill)) {
    for (std::size_t k = 0; k < Distance && k < count_; ++k) fill_(k, ring_[k]);
  }
  HashAhead(const HashAhead&) = delete;
  HashAhead& operator=(const HashAhead&) = delete;

  [[gnu::always_inline]] const Value& take(std::size_t k) {
    if (k + Distance < count_) fill_(k + Distance, ring_[(k + Distance) % kSlots]);
    return ring_[k % kSlots];
  }

 private:
  static constexpr std::size_t kSlots = 2 * Distance;
  std::size_t count_;
  Fill fill_;
  std::array<Value, kSlots> ring_{};
};

// `HashAhead` with its fill's type deduced: `hash_ahead<16, std::uint64_t>(n, fill)`.
template <std::size_t Distance, class Value, class Fill>
HashAhead<Distance, Value, Fill> hash_ahead(std::size_t count, Fill fill) {
  return HashAhead<Distance, Value, Fill>(count, std::move(fill));
}

}  // namespace ov
