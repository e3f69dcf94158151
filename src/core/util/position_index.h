// A lookup by text key into items kept in a sequence elsewhere (records,
// entries): a flat open-addressing table (linear probing) from a key's hash
// to the item's position. The keys themselves are read from the items
// through a callback, so each key is stored once, in its item; a slot holds
// only a fragment of the hash (to skip most mismatches without touching an
// item) and the position. Each index hashes with a seed of its own; a copy
// keeps it, so a copy of the items with a copy of the index agree.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/util/ordered_map.h"

namespace ov {

class PositionIndex {
 public:
  std::uint64_t hash_of(std::string_view name) const { return hash_(name); }

  // Starts loading the slot where a name of hash `h` is looked for; only a hint.
  void prefetch(std::uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[fragment(h) & mask_]);
  }

  // Room for `n` names without growing.
  void reserve(std::size_t n) {
    if (n * 4 > slots_.size() * 3) rehash(capacity_for(n));
  }

  // The position of `name` (of hash `h`), reading the name at a position
  // with `name_at(position)`.
  template <class NameAt>
  std::optional<std::size_t> find(std::string_view name, std::uint64_t h, NameAt&& name_at) const {
    if (count_ == 0) return std::nullopt;
    const std::uint32_t frag = fragment(h);
    for (std::size_t i = frag & mask_;; i = (i + 1) & mask_) {
      const std::uint64_t s = slots_[i];
      if (s == 0) return std::nullopt;
      if (slot_fragment(s) == frag && std::string_view(name_at(slot_position(s))) == name) {
        return slot_position(s);
      }
    }
  }

  // Records that the name of hash `h`, known to be absent, is at `position`.
  void insert(std::uint64_t h, std::size_t position) {
    if ((count_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? 8 : slots_.size() * 2);
    place(fragment(h), position);
    ++count_;
  }

  // Forgets the name of hash `h` at `position`, and moves every later
  // position down by one, as the records after it move when it is removed.
  // `records` is the number of records before the removal.
  template <class NameAt>
  void erase_shifting(std::uint64_t h, std::size_t position, std::size_t records, NameAt&& name_at) {
    unplace(slot_of(fragment(h), position));
    --count_;
    const std::size_t after = records - position - 1;
    if (after * 16 < slots_.size()) {
      // Few records follow: find each one's slot by its name.
      for (std::size_t p = position + 1; p < records; ++p) slots_[slot_of(fragment(hash_(name_at(p))), p)] -= 1;
    } else {
      for (auto& s : slots_) {
        if (s != 0 && slot_position(s) > position) s -= 1;
      }
    }
  }

  // Indexes the names at positions 0 .. records - 1 afresh.
  template <class NameAt>
  void rebuild(std::size_t records, NameAt&& name_at) {
    std::fill(slots_.begin(), slots_.end(), 0);
    count_ = 0;
    for (std::size_t p = 0; p < records; ++p) insert(hash_(name_at(p)), p);
  }

 private:
  static std::uint32_t fragment(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }
  static std::uint32_t slot_fragment(std::uint64_t s) { return static_cast<std::uint32_t>(s >> 32); }
  static std::size_t slot_position(std::uint64_t s) { return static_cast<std::size_t>(s & 0xFFFFFFFFu) - 1; }
  static std::uint64_t make_slot(std::uint32_t frag, std::size_t position) {
    return (static_cast<std::uint64_t>(frag) << 32) | static_cast<std::uint64_t>(position + 1);
  }
  static std::size_t capacity_for(std::size_t n) {
    return std::bit_ceil(std::max<std::size_t>(8, (n * 4 + 2) / 3));
  }

  void rehash(std::size_t capacity) {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    for (std::uint64_t s : old) {
      if (s != 0) place(slot_fragment(s), slot_position(s));
    }
  }

  void place(std::uint32_t frag, std::size_t position) {
    std::size_t i = frag & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = make_slot(frag, position);
  }

  // The slot holding `position`, whose name's hash has fragment `frag`.
  std::size_t slot_of(std::uint32_t frag, std::size_t position) const {
    const std::uint64_t want = make_slot(frag, position);
    for (std::size_t i = frag & mask_;; i = (i + 1) & mask_) {
      assert(slots_[i] != 0);
      if (slots_[i] == want) return i;
    }
  }

  // Empties slot `i` and closes the gap by shifting later probes back.
  void unplace(std::size_t i) {
    slots_[i] = 0;
    for (std::size_t j = (i + 1) & mask_; slots_[j] != 0; j = (j + 1) & mask_) {
      const std::size_t home = slot_fragment(slots_[j]) & mask_;
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        slots_[j] = 0;
        i = j;
      }
    }
  }

  SeededHash<std::string> hash_{next_hash_seed()};
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

}  // namespace ov
