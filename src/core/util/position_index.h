// A lookup by text key into items kept elsewhere (records, entries): a flat
// open-addressing table (linear probing) from a key's hash to the item's
// number, its position or any other number that finds it. The keys themselves
// are read from the items through a callback, so each key is stored once, in
// its item. The numbers in use need not be 0 .. n - 1: an owner may leave
// gaps (items dropped from the front of its list, or ids of removed items). A slot holds
// the position and a few bits of the hash, enough to skip most mismatches
// without touching an item: 4 bytes (8 bits of hash, 24 of position) while
// the positions fit, 8 bytes (32 and 32) past that. Since a slot does not
// keep the whole hash, moving slots (growth, removal) hashes the keys again
// through the callback. Each index hashes with a seed of its own; a copy
// keeps it, so a copy of the items with a copy of the index agree.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/util/ordered_map.h"
#include "core/util/prefault.h"
#include "core/util/prefetch.h"

namespace ov {

class PositionIndex {
 public:
  PositionIndex() = default;
  // An index whose slots turn wide past `narrow_positions` positions instead
  // of the most a narrow slot holds (for tests of the wide form).
  explicit PositionIndex(std::size_t narrow_positions)
      : narrow_positions_(std::min(narrow_positions, kNarrowPositions)) {}

  std::uint64_t hash_of(std::string_view key) const { return hash_(key); }

  // Starts loading the slot where a key of hash `h` is looked for; only a hint.
  void prefetch(std::uint64_t h) const {
    if (wide_) {
      if (!wide_slots_.empty()) prefetch_for_reading(&wide_slots_[home(h)]);
    } else if (!narrow_slots_.empty()) {
      prefetch_for_reading(&narrow_slots_[home(h)]);
    }
  }

  // Room for `n` keys without growing; `key_at(position)` reads a key.
  template <class KeyAt>
  void reserve(std::size_t n, KeyAt&& key_at) {
    if (n * 4 > capacity() * 3) rehash(capacity_for(n), wide_ || n + base_ > narrow_positions_, stored(key_at));
  }

  // The position of `key` (of hash `h`).
  template <class KeyAt>
  std::optional<std::size_t> find(std::string_view key, std::uint64_t h, KeyAt&& key_at) const {
    if (count_ == 0) return std::nullopt;
    auto at = stored(key_at);
    auto p = wide_ ? find_in<Wide>(wide_slots_, key, h, at) : find_in<Narrow>(narrow_slots_, key, h, at);
    if (!p) return std::nullopt;
    return *p - base_;
  }

  // Records that the key of hash `h`, known to be absent, is at `position`.
  template <class KeyAt>
  void insert(std::uint64_t h, std::size_t position, KeyAt&& key_at) {
    const std::size_t number = position + base_;
    make_room(number, key_at);
    place(h, number);
    note_placed(number);
  }

  // `insert` of `key` (of hash `h`) at `position` unless the key is
  // present: then its position is returned and no key is added (the room
  // may have grown). One probe serves both, where `find` and `insert` walk
  // the same slots twice.
  template <class KeyAt>
  std::optional<std::size_t> insert_absent(std::string_view key, std::uint64_t h, std::size_t position,
                                           KeyAt&& key_at) {
    const std::size_t number = position + base_;
    make_room(number, key_at);
    auto at = stored(key_at);
    auto held = wide_ ? probe_or_place<Wide>(wide_slots_, key, h, number, at)
                      : probe_or_place<Narrow>(narrow_slots_, key, h, number, at);
    if (held) return *held - base_;
    note_placed(number);
    return std::nullopt;
  }

  // Follows a reordering of the items: the key at position p moves to
  // `moved_to[p]`, a permutation of the positions. No key is hashed again,
  // as a slot's place depends on its hash alone. The positions in use are
  // 0 .. count - 1 (no gaps), as in an index just built.
  void renumber(std::span<const std::uint32_t> moved_to) {
    assert(moved_to.size() == count_ && end_ - base_ == count_);
    if (wide_) {
      renumber_in<Wide>(wide_slots_, moved_to);
    } else {
      renumber_in<Narrow>(narrow_slots_, moved_to);
    }
  }

  // Forgets the key of hash `h` at `position`; no other position changes.
  template <class KeyAt>
  void erase(std::uint64_t h, std::size_t position, KeyAt&& key_at) {
    auto at = stored(key_at);
    if (wide_) {
      unplace<Wide>(wide_slots_, slot_of<Wide>(wide_slots_, h, position + base_), at);
    } else {
      unplace<Narrow>(narrow_slots_, slot_of<Narrow>(narrow_slots_, h, position + base_), at);
    }
    if (position + base_ + 1 == end_) --end_;
    --count_;
  }

  // Forgets the key of hash `h` at position 0 and moves every other
  // position down by one, as the items move when the first is removed: in
  // constant time (amortised), since the stored numbers stay and only the
  // number they count from moves.
  template <class KeyAt>
  void erase_front(std::uint64_t h, KeyAt&& key_at) {
    erase(h, 0, key_at);
    ++base_;
    if (base_ > count_) {
      shift_down(base_);  // stored numbers count from 0 again
      base_ = 0;
    }
  }

  // Every position less `k`, as when the owner drops `k` unindexed items
  // from the front of its list; every position indexed is at least `k`.
  void shift_down(std::size_t k) {
    if (k == 0) return;
    end_ = end_ > k ? end_ - k : 0;
    if (wide_) {
      shift_slots_down(wide_slots_, k);
    } else {
      shift_slots_down(narrow_slots_, k);
    }
  }

  // Forgets the key of hash `h` at `position`, and moves every later
  // position down by one, as the items after it move when it is removed.
  // `items` is the number of items before the removal.
  template <class KeyAt>
  void erase_shifting(std::uint64_t h, std::size_t position, std::size_t items, KeyAt&& key_at) {
    if (position == 0) return erase_front(h, key_at);
    if (wide_) {
      erase_in<Wide>(wide_slots_, h, position, items, key_at);
    } else {
      erase_in<Narrow>(narrow_slots_, h, position, items, key_at);
    }
    --end_;  // the last number moved down, or was the one removed
    --count_;
  }

  // Forgets every key, keeping the room.
  void clear() {
    std::fill(wide_slots_.begin(), wide_slots_.end(), 0);
    std::fill(narrow_slots_.begin(), narrow_slots_.end(), 0);
    count_ = 0;
    base_ = 0;
    end_ = 0;
  }

  // Indexes the keys at positions 0 .. items - 1 afresh.
  template <class KeyAt>
  void rebuild(std::size_t items, KeyAt&& key_at) {
    clear();
    for (std::size_t p = 0; p < items; ++p) insert(hash_(key_at(p)), p, key_at);
  }

 private:
  // Slots hold stored numbers, a position plus `base_`; the helpers below
  // work on stored numbers, reading keys through this.
  template <class KeyAt>
  auto stored(KeyAt& key_at) const {
    return [this, &key_at](std::size_t number) -> decltype(auto) { return key_at(number - base_); };
  }

  // Room for one more key at stored number `number`, in the slot form it
  // needs.
  template <class KeyAt>
  void make_room(std::size_t number, KeyAt& key_at) {
    const bool wide = wide_ || number >= narrow_positions_;
    if ((count_ + 1) * 4 > capacity() * 3) {
      rehash(capacity() == 0 ? 8 : capacity() * 2, wide, stored(key_at));
    } else if (wide != wide_) {
      rehash(capacity(), wide, stored(key_at));
    }
  }
  void note_placed(std::size_t number) {
    end_ = std::max(end_, number + 1);
    ++count_;
  }

  // The slot forms: a tag of hash bits above a position + 1 (0: empty).
  struct Narrow {
    using Slot = std::uint32_t;
    // Exercised by bench/core/environment_bench.cpp BM_AddVariables (10^6 names); not tuned.
    static constexpr unsigned kPositionBits = 24;
    static Slot make(std::uint64_t h, std::size_t position) {
      return static_cast<Slot>((tag(h) << kPositionBits) | (position + 1));
    }
    static Slot tag(std::uint64_t h) { return static_cast<Slot>(h & 0xFFu); }
    static Slot slot_tag(Slot s) { return s >> kPositionBits; }
    static std::size_t position(Slot s) { return static_cast<std::size_t>(s & 0xFFFFFFu) - 1; }
  };
  struct Wide {
    using Slot = std::uint64_t;
    static Slot make(std::uint64_t h, std::size_t position) {
      return (tag(h) << 32) | static_cast<Slot>(position + 1);
    }
    static Slot tag(std::uint64_t h) { return h & 0xFFFFFFFFu; }
    static Slot slot_tag(Slot s) { return s >> 32; }
    static std::size_t position(Slot s) { return static_cast<std::size_t>(s & 0xFFFFFFFFu) - 1; }
  };
  // Positions a narrow slot holds: 0 .. 2^24 - 2.
  static constexpr std::size_t kNarrowPositions = (std::size_t{1} << Narrow::kPositionBits) - 1;

  // The probe starts at bits of the hash apart from the tag's.
  std::size_t home(std::uint64_t h) const { return static_cast<std::size_t>(h >> 32) & mask_; }
  std::size_t capacity() const { return wide_ ? wide_slots_.size() : narrow_slots_.size(); }
  // Tables at most three quarters full. Exercised by
  // bench/core/environment_bench.cpp BM_AddVariables; not tuned.
  static std::size_t capacity_for(std::size_t n) {
    return std::bit_ceil(std::max<std::size_t>(8, (n * 4 + 2) / 3));
  }

  // Where the probe for `key` stops: at the key's slot, with its stored
  // number, or at the empty slot that ends it, with none.
  struct Probe {
    std::size_t slot;
    std::optional<std::size_t> number;
  };
  template <class L, class KeyAt>
  Probe probe(const std::vector<typename L::Slot>& slots, std::string_view key, std::uint64_t h,
              KeyAt& key_at) const {
    const auto tag = L::tag(h);
    for (std::size_t i = home(h);; i = (i + 1) & mask_) {
      const auto s = slots[i];
      if (s == 0) return {i, std::nullopt};
      if (L::slot_tag(s) == tag && std::string_view(key_at(L::position(s))) == key) return {i, L::position(s)};
    }
  }

  template <class L, class KeyAt>
  std::optional<std::size_t> find_in(const std::vector<typename L::Slot>& slots, std::string_view key,
                                     std::uint64_t h, KeyAt& key_at) const {
    return probe<L>(slots, key, h, key_at).number;
  }

  // The stored number of `key`, or none after placing `number` in the empty
  // slot that ended the probe.
  template <class L, class KeyAt>
  std::optional<std::size_t> probe_or_place(std::vector<typename L::Slot>& slots, std::string_view key,
                                            std::uint64_t h, std::size_t number, KeyAt& key_at) {
    const Probe p = probe<L>(slots, key, h, key_at);
    if (!p.number) slots[p.slot] = L::make(h, number);
    return p.number;
  }

  void place(std::uint64_t h, std::size_t position) {
    if (wide_) {
      place_in<Wide>(wide_slots_, h, position);
    } else {
      place_in<Narrow>(narrow_slots_, h, position);
    }
  }

  template <class L>
  void place_in(std::vector<typename L::Slot>& slots, std::uint64_t h, std::size_t position) {
    std::size_t i = home(h);
    while (slots[i] != 0) i = (i + 1) & mask_;
    slots[i] = L::make(h, position);
  }

  // Moves every key to a table of `capacity` slots of the form `wide` asks.
  // The keys are read in order of their stored numbers, so the items are
  // walked in order rather than at random. When the numbers in use are not
  // just base .. end - 1, they are marked in a bit set first.
  template <class KeyAt>
  void rehash(std::size_t capacity, bool wide, KeyAt key_at) {
    const bool dense = end_ >= base_ && end_ - base_ == count_;
    std::vector<std::uint64_t> in_use;
    if (!dense) {
      if (wide_) {
        mark_positions(wide_slots_, in_use);
      } else {
        mark_positions(narrow_slots_, in_use);
      }
    }
    std::vector<std::uint64_t>().swap(wide_slots_);
    std::vector<std::uint32_t>().swap(narrow_slots_);
    wide_ = wide;
    // Mapped a stretch at a time as it is filled, not a fault per page;
    // exercised by bench/core/environment_bench.cpp BM_AddVariables (10^6).
    if (wide_) {
      wide_slots_ = prefaulted_vector<Wide::Slot>(capacity);
    } else {
      narrow_slots_ = prefaulted_vector<Narrow::Slot>(capacity);
    }
    mask_ = capacity - 1;
    if (dense) {
      for (std::size_t p = base_; p < end_; ++p) place(hash_(key_at(p)), p);
      return;
    }
    for (std::size_t w = 0; w < in_use.size(); ++w) {
      for (std::uint64_t bits = in_use[w]; bits != 0; bits &= bits - 1) {
        const std::size_t p = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        place(hash_(key_at(p)), p);
      }
    }
  }

  template <class Slot>
  void mark_positions(const std::vector<Slot>& slots, std::vector<std::uint64_t>& in_use) const {
    using L = std::conditional_t<std::is_same_v<Slot, Wide::Slot>, Wide, Narrow>;
    for (const Slot s : slots) {
      if (s == 0) continue;
      const std::size_t p = L::position(s);
      if (p / 64 >= in_use.size()) in_use.resize(p / 64 + 1, 0);
      in_use[p / 64] |= std::uint64_t{1} << (p % 64);
    }
  }

  template <class L>
  void renumber_in(std::vector<typename L::Slot>& slots, std::span<const std::uint32_t> moved_to) const {
    for (auto& s : slots) {
      if (s != 0) s = static_cast<typename L::Slot>(s - L::position(s) + moved_to[L::position(s) - base_] + base_);
    }
  }

  // A slot holds position + 1 in its low bits, below the tag.
  template <class Slot>
  static void shift_slots_down(std::vector<Slot>& slots, std::size_t k) {
    for (Slot& s : slots) {
      if (s != 0) s -= static_cast<Slot>(k);
    }
  }

  template <class L, class KeyAt>
  void erase_in(std::vector<typename L::Slot>& slots, std::uint64_t h, std::size_t position, std::size_t items,
                KeyAt& key_at) {
    auto at = stored(key_at);
    unplace<L>(slots, slot_of<L>(slots, h, position + base_), at);
    const std::size_t after = items - position - 1;
    if (after * 16 < slots.size()) {
      // Few items follow: find each one's slot by its key.
      for (std::size_t p = position + 1; p < items; ++p) {
        slots[slot_of<L>(slots, hash_(key_at(p)), p + base_)] -= 1;
      }
    } else {
      for (auto& s : slots) {
        if (s != 0 && L::position(s) > position + base_) s -= 1;
      }
    }
  }

  // The slot holding `position`, whose key has hash `h`.
  template <class L>
  std::size_t slot_of(const std::vector<typename L::Slot>& slots, std::uint64_t h, std::size_t position) const {
    const auto want = L::make(h, position);
    for (std::size_t i = home(h);; i = (i + 1) & mask_) {
      assert(slots[i] != 0);
      if (slots[i] == want) return i;
    }
  }

  // Empties slot `i` and closes the gap by shifting later probes back.
  template <class L, class KeyAt>
  void unplace(std::vector<typename L::Slot>& slots, std::size_t i, KeyAt& key_at) {
    slots[i] = 0;
    for (std::size_t j = (i + 1) & mask_; slots[j] != 0; j = (j + 1) & mask_) {
      const std::size_t at_home = home(hash_(key_at(L::position(slots[j]))));
      if (((j - at_home) & mask_) >= ((j - i) & mask_)) {
        slots[i] = slots[j];
        slots[j] = 0;
        i = j;
      }
    }
  }

  SeededHash<std::string> hash_{next_hash_seed()};
  // One of the two is in use, as `wide_` says; the other stays empty.
  std::vector<std::uint32_t> narrow_slots_;
  std::vector<std::uint64_t> wide_slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
  std::size_t narrow_positions_ = kNarrowPositions;
  // What the stored numbers count from: the number stored for position 0.
  std::size_t base_ = 0;
  // One past the highest number stored (an upper bound after removals).
  std::size_t end_ = 0;
  bool wide_ = false;
};

}  // namespace ov
