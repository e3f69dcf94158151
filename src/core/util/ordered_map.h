// An insertion-ordered hash map: the entries live in one vector in the order
// they were inserted, and a flat open-addressing index (linear probing) maps a
// key's hash to its position. Iteration, copies and removals keep the order;
// only the index is hashed, with a seed of its own per map.
//
// A map of unsigned keys handed out densely from 0 (variable ids) may opt in
// to a direct index instead: a table from key to position, no hashing and
// sequential memory. The table only grows while the entries back it (a key
// below twice the entry count, plus a little); the first key past that turns
// the map into a hashed one for good, so a sparse or hostile key never costs
// memory in proportion to its value. While every entry's key equals its
// position (keys pushed as 0, 1, 2, ... and none removed) even that table is
// left out: the key is the position. The table is built the first time that
// stops holding.
//
// Removing the first entry moves no other: it leaves an empty place at the
// front of the vector, and such places are dropped in one move once they
// outnumber the entries. So removals at either end cost constant time
// (amortised), as a loop removing entries in order needs; a removal from the
// middle moves the entries after it. The index holds places in the vector;
// positions seen by callers count from the first entry.
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/util/large_buffer.h"
#include "core/util/prefault.h"
#include "core/util/random_state.h"
#include "core/util/siphash.h"

namespace ov {

template <class K>
struct SeededHash;

template <>
struct SeededHash<std::string> {
  HashSeed seed;
  std::uint64_t operator()(std::string_view s) const { return siphash13(seed.k0, seed.k1, s); }
};

template <std::integral K>
struct SeededHash<K> {
  HashSeed seed;
  std::uint64_t operator()(K key) const {
    // splitmix64 finaliser over the seeded key: cheap and well spread.
    std::uint64_t x = static_cast<std::uint64_t>(key) ^ seed.k0;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return (x ^ (x >> 31)) + seed.k1;
  }
};

template <class K, class V, class Hash = SeededHash<K>, bool kDenseKeys = false>
class OrderedMap {
  static_assert(!kDenseKeys || std::unsigned_integral<K>, "a direct index needs unsigned keys");

 public:
  struct Entry {
    K key;
    V value;
  };

  OrderedMap() : hash_{next_hash_seed()} {}
  // Copies hold the entries alone, not the places left by removals. The
  // entries' block is advised for huge pages before it is filled (see
  // `copy_advised`); a copy the size of a clone's variable records costs half
  // (bench/core/model/deep_clone_bench.cpp BM_DeepClone).
  OrderedMap(const OrderedMap& other) : OrderedMap(other, std::false_type{}) {
    entries_.reserve(other.size());
    advise_huge_pages_if_fresh(entries_.data(), other.size() * sizeof(Entry));
    entries_.insert(entries_.end(), other.begin(), other.end());
    shift_places_down(other.head_);
  }
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) *this = OrderedMap(other);
    return *this;
  }
  OrderedMap(OrderedMap&& other) noexcept
      : hash_(other.hash_),
        entries_(std::move(other.entries_)),
        slots_(std::move(other.slots_)),
        mask_(other.mask_),
        direct_(std::move(other.direct_)),
        direct_mode_(other.direct_mode_),
        identity_(other.identity_),
        head_(std::exchange(other.head_, 0)) {
    other.entries_.clear();
  }
  OrderedMap& operator=(OrderedMap&& other) noexcept {
    if (this != &other) {
      hash_ = other.hash_;
      entries_ = std::move(other.entries_);
      slots_ = std::move(other.slots_);
      mask_ = other.mask_;
      direct_ = std::move(other.direct_);
      direct_mode_ = other.direct_mode_;
      identity_ = other.identity_;
      head_ = std::exchange(other.head_, 0);
      other.entries_.clear();
    }
    return *this;
  }
  ~OrderedMap() = default;

  std::size_t size() const { return entries_.size() - head_; }
  bool empty() const { return size() == 0; }
  auto begin() const { return entries_.begin() + static_cast<std::ptrdiff_t>(head_); }
  auto end() const { return entries_.end(); }
  auto begin() { return entries_.begin() + static_cast<std::ptrdiff_t>(head_); }
  auto end() { return entries_.end(); }
  std::span<const Entry> entries() const { return std::span<const Entry>(entries_).subspan(head_); }
  // Entries the vector holds room for without growing.
  std::size_t capacity() const { return entries_.capacity() - head_; }
  const Entry& at_index(std::size_t i) const { return entries_[head_ + i]; }
  Entry& at_index(std::size_t i) { return entries_[head_ + i]; }

  // The same map as the copy constructor makes, copied entry by entry in
  // order with `ahead(entry)` called on the entry `distance` places further
  // first: a hint for values whose copying touches memory elsewhere. The
  // entries' block is advised as in the copy constructor.
  template <class Ahead>
  OrderedMap copy_looking_ahead(std::size_t distance, Ahead ahead) const {
    OrderedMap out(*this, std::false_type{});
    out.shift_places_down(head_);
    const std::size_t n = size();
    out.entries_.reserve(n);
    advise_huge_pages_if_fresh(out.entries_.data(), n * sizeof(Entry));
    for (std::size_t i = 0; i < std::min(distance, n); ++i) ahead(at_index(i));
    for (std::size_t i = 0; i < n; ++i) {
      if (i + distance < n) ahead(at_index(i + distance));
      out.entries_.push_back(at_index(i));
    }
    return out;
  }

  // A map of the same keys in the same order, the entry at position i
  // holding `value_of(i)`. The index is taken over as it stands, under this
  // map's seed, so no key is hashed again.
  template <class W, class ValueOf>
  OrderedMap<K, W, Hash, kDenseKeys> with_values(ValueOf value_of) const {
    OrderedMap<K, W, Hash, kDenseKeys> out;
    out.hash_ = hash_;
    out.slots_ = copy_advised(slots_);
    out.mask_ = mask_;
    out.direct_ = copy_advised(direct_);
    out.direct_mode_ = direct_mode_;
    out.identity_ = identity_;
    out.shift_places_down(head_);
    out.entries_.reserve(size());
    advise_huge_pages_if_fresh(out.entries_.data(), size() * sizeof(typename decltype(out)::Entry));
    for (std::size_t i = 0; i < size(); ++i) out.entries_.push_back({at_index(i).key, value_of(i)});
    return out;
  }

  // A map of `entries`, in their order; their keys must be distinct. The
  // index is made in one pass over them: for a map of dense keys the
  // position itself, or a direct table, whenever the keys back it, so no
  // key is hashed.
  static OrderedMap from_entries(std::vector<Entry> entries) {
    OrderedMap out;
    out.entries_ = std::move(entries);
    const std::size_t n = out.entries_.size();
    if constexpr (kDenseKeys) {
      std::uint64_t highest = 0;
      bool identity = true;
      for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<std::uint64_t>(out.entries_[i].key);
        highest = std::max(highest, k);
        identity = identity && k == i;
      }
      if (identity) return out;
      out.identity_ = false;
      if (highest < 2 * static_cast<std::uint64_t>(n + 1) + kDirectSlack) {
        out.direct_.assign(static_cast<std::size_t>(highest) + 1, 0);
        for (std::size_t i = 0; i < n; ++i) {
          out.direct_[slot_of_key(out.entries_[i].key)] = static_cast<std::uint32_t>(i + 1);
        }
        return out;
      }
      out.direct_mode_ = false;
    }
    out.slots_.assign(capacity_for(n), 0);
    out.mask_ = out.slots_.size() - 1;
    for (std::size_t i = 0; i < n; ++i) out.place(fragment(out.hash_(out.entries_[i].key)), i);
    return out;
  }

  // `from_entries` of entries whose keys are 0, 1, 2, ... in order, which
  // the caller knows without reading them: a map of dense keys needs no
  // index for them.
  static OrderedMap from_entries_keyed_by_position(std::vector<Entry> entries) {
    static_assert(kDenseKeys);
    OrderedMap out;
    out.entries_ = std::move(entries);
#ifndef NDEBUG
    for (std::size_t i = 0; i < out.entries_.size(); ++i) assert(static_cast<std::size_t>(out.entries_[i].key) == i);
#endif
    return out;
  }

  void reserve(std::size_t n) {
    entries_.reserve(head_ + n);
    if constexpr (kDenseKeys) {
      if (direct_mode_) return;  // the table grows by doubling; keys, not counts, size it
    }
    if (n * 4 > slots_.size() * 3) rehash(capacity_for(n));
  }

  // Maps the room of the next `n` entries (as far as the room reserved goes)
  // ahead of a batch of that many about to be appended; only a hint.
  void prefault_entries(std::size_t n) { prefault_spare(entries_, n); }

  void clear() {
    entries_.clear();
    head_ = 0;
    slots_.assign(slots_.size(), 0);
    if constexpr (kDenseKeys) {
      if (direct_mode_) {
        std::vector<std::uint32_t>().swap(direct_);
        identity_ = true;
        return;
      }
    }
    direct_.assign(direct_.size(), 0);
  }

  // The key's hash under this map's seed, for the `_hashed` forms that let a
  // lookup and a following insertion share one hash computation.
  template <class Q>
  std::uint64_t hash_of(const Q& key) const {
    return hash_(key);
  }

  // Starts loading the index slot where a key of hash `h` is looked for, so
  // that a batch of insertions can overlap their cache misses; only a hint.
  void prefetch_hashed(std::uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[fragment(h) & mask_]);
  }

  template <class Q>
  std::optional<std::size_t> index_of(const Q& key) const {
    return to_position(place_of(key));
  }

  template <class Q>
  std::optional<std::size_t> index_of_hashed(const Q& key, std::uint64_t h) const {
    return to_position(place_of_hashed(key, h));
  }

  template <class Q>
  const V* find(const Q& key) const {
    auto idx = place_of(key);
    return idx ? &entries_[*idx].value : nullptr;
  }
  template <class Q>
  V* find(const Q& key) {
    auto idx = place_of(key);
    return idx ? &entries_[*idx].value : nullptr;
  }
  template <class Q>
  bool contains(const Q& key) const {
    return place_of(key).has_value();
  }

  // Inserts at the end, or replaces the value of a present key in its place.
  // Returns the entry's position and whether it is new.
  std::pair<std::size_t, bool> insert(K key, V value) {
    if (auto idx = place_of(key)) {
      entries_[*idx].value = std::move(value);
      return {*idx - head_, false};
    }
    return {push_unchecked(std::move(key), std::move(value)), true};
  }

 private:
  std::optional<std::size_t> to_position(std::optional<std::size_t> place) const {
    if (!place) return std::nullopt;
    return *place - head_;
  }

  // The place in `entries_` of the entry of `key`.
  template <class Q>
  std::optional<std::size_t> place_of(const Q& key) const {
    if constexpr (kDenseKeys) {
      if (direct_mode_) return place_of_hashed(key, 0);  // the hash is not read
    }
    return place_of_hashed(key, hash_(key));
  }

  template <class Q>
  std::optional<std::size_t> place_of_hashed(const Q& key, std::uint64_t h) const {
    if (entries_.empty()) return std::nullopt;
    if constexpr (kDenseKeys) {
      if (direct_mode_) return direct_index_of(key);
    }
    std::uint32_t frag = fragment(h);
    for (std::size_t i = frag & mask_;; i = (i + 1) & mask_) {
      std::uint64_t s = slots_[i];
      if (s == 0) return std::nullopt;
      if (slot_fragment(s) == frag) {
        std::size_t idx = slot_index(s);
        if (entries_[idx].key == key) return idx;
      }
    }
  }

 public:
  // Appends a key the caller knows to be absent. The value is taken by
  // reference to the caller's temporary, so that a large one is moved once,
  // into its entry; a value the caller keeps is copied first.
  std::size_t push_unchecked(K key, const V& value) { return push_unchecked(std::move(key), V(value)); }
  std::size_t push_unchecked(K key, V&& value) {
    if constexpr (kDenseKeys) {
      // The hash is only read if the key turns the map hashed; it is computed then.
      if (direct_mode_) return push_hashed_unchecked(std::move(key), std::move(value), 0);
    }
    std::uint64_t h = hash_(key);
    return push_hashed_unchecked(std::move(key), std::move(value), h);
  }

  // As `push_unchecked`, with `h == hash_of(key)`.
  std::size_t push_hashed_unchecked(K key, const V& value, std::uint64_t h) {
    return push_hashed_unchecked(std::move(key), V(value), h);
  }
  std::size_t push_hashed_unchecked(K key, V&& value, std::uint64_t h) {
    assert(!contains(key));
    if constexpr (kDenseKeys) {
      if (direct_mode_) {
        if (identity_) {
          if (static_cast<std::uint64_t>(key) == entries_.size()) {
            assert(head_ == 0);
            entries_.emplace_back(std::move(key), std::move(value));
            return entries_.size() - 1;
          }
          leave_identity();
        }
        if (make_direct_room(key)) {
          std::size_t idx = entries_.size();
          entries_.emplace_back(std::move(key), std::move(value));
          direct_[slot_of_key(entries_[idx].key)] = static_cast<std::uint32_t>(idx + 1);
          return idx - head_;
        }
        to_hashed();
        h = hash_(key);
      }
    }
    assert(h == hash_(key));
    grow_for(entries_.size() + 1);
    std::size_t idx = entries_.size();
    entries_.emplace_back(std::move(key), std::move(value));
    place(fragment(h), idx);
    return idx - head_;
  }

  // Removes the entry, keeping the order of the rest: at either end in
  // constant time (amortised), elsewhere shifting the later ones down, at a
  // cost linear in the entries after it.
  template <class Q>
  std::optional<V> erase(const Q& key) {
    auto idx = place_of(key);
    if (!idx) return std::nullopt;
    const bool front = *idx == head_ && *idx + 1 != entries_.size();
    if constexpr (kDenseKeys) {
      if (direct_mode_) {
        leave_identity();
        if (front) {
          direct_[slot_of_key(entries_[*idx].key)] = 0;
          return erase_front();
        }
        return erase_direct(*idx);
      }
    }
    unplace(find_slot_of(*idx));
    if (front) return erase_front();
    V value = std::move(entries_[*idx].value);
    std::size_t after = entries_.size() - *idx - 1;
    if (after * 16 < slots_.size()) {
      for (std::size_t k = *idx + 1; k < entries_.size(); ++k) slots_[find_slot_of(k)] -= 1;
    } else {
      for (auto& s : slots_) {
        if (s != 0 && slot_index(s) > *idx) s -= 1;
      }
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*idx));
    if (head_ > size()) drop_head();
    return value;
  }

  // Removes every entry for which `pred(entry)` holds, keeping the order of
  // the rest: one pass over the entries and one rebuild of the index from the
  // hash fragments it holds, for removals of many entries at once. Returns
  // the number removed.
  template <class Pred>
  std::size_t erase_if(Pred pred) {
    drop_head();
    std::vector<std::uint8_t> marked(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) marked[i] = pred(entries_[i]) ? 1 : 0;
    return erase_marked(marked);
  }

  // Removes the entries whose position is flagged in `marked` (one flag per
  // entry), keeping the order of the rest. The index keeps the hash
  // fragments it holds, so no key is hashed again: for callers that already
  // know the positions of many entries to drop. Returns the number removed.
  std::size_t erase_marked(std::span<const std::uint8_t> marked) {
    assert(marked.size() == size());
    if (std::all_of(marked.begin(), marked.end(), [](std::uint8_t m) { return m == 0; })) return 0;
    drop_head();
    if constexpr (kDenseKeys) {
      if (direct_mode_) leave_identity();
    }
    // By old position + 1, the new position + 1 (0: removed). The leading 0
    // stands for an empty slot, whose position bits are 0.
    std::vector<std::uint32_t> moved_to(entries_.size() + 1, 0);
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (marked[i] != 0) continue;
      moved_to[i + 1] = static_cast<std::uint32_t>(out + 1);
      if (out != i) entries_[out] = std::move(entries_[i]);
      ++out;
    }
    const std::size_t removed = entries_.size() - out;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(out), entries_.end());
    if constexpr (kDenseKeys) {
      if (direct_mode_) {
        renumber_direct();
        return removed;
      }
    }
    // The kept slots, renumbered, in table order; gathered without a branch
    // on which slots are empty or dropped (half of them either way, so such
    // branches are mispredicted all the time). Placed back into the emptied
    // table in that order, they give the table that placing them one by one
    // from the old order gives.
    std::vector<std::uint64_t> kept(out + 1);
    std::size_t k = 0;
    for (const std::uint64_t s : slots_) {
      const std::uint32_t to = moved_to[static_cast<std::size_t>(s & 0xFFFFFFFFu)];
      kept[k] = (s & ~std::uint64_t{0xFFFFFFFFu}) | to;
      k += to != 0 ? 1 : 0;
    }
    std::fill(slots_.begin(), slots_.end(), 0);
    for (std::size_t i = 0; i < k; ++i) place(slot_fragment(kept[i]), slot_index(kept[i]));
    return removed;
  }

  // Removes the entry and moves the last one into its place: constant time,
  // for maps whose order nobody sees.
  template <class Q>
  std::optional<V> swap_erase(const Q& key) {
    auto idx = place_of(key);
    if (!idx) return std::nullopt;
    if constexpr (kDenseKeys) {
      if (direct_mode_) {
        leave_identity();
        return swap_erase_direct(*idx);
      }
    }
    unplace(find_slot_of(*idx));
    V value = std::move(entries_[*idx].value);
    std::size_t last = entries_.size() - 1;
    if (*idx != last) {
      std::size_t s = find_slot_of(last);
      slots_[s] = make_slot(slot_fragment(slots_[s]), *idx);
      entries_[*idx] = std::move(entries_[last]);
    }
    entries_.pop_back();
    if (head_ > size()) drop_head();
    return value;
  }

 private:
  template <class, class, class, bool>
  friend class OrderedMap;

  // Everything but the entries, for `copy_looking_ahead`.
  OrderedMap(const OrderedMap& other, std::false_type)
      : hash_(other.hash_),
        slots_(copy_advised(other.slots_)),
        mask_(other.mask_),
        direct_(copy_advised(other.direct_)),
        direct_mode_(other.direct_mode_),
        identity_(other.identity_) {}

  // How far above the entry count a key may lie and still be indexed directly.
  // Exercised by bench/core/environment_bench.cpp BM_AddVariables; not tuned.
  static constexpr std::size_t kDirectSlack = 64;

  template <class Q>
  std::optional<std::size_t> direct_index_of(const Q& key) const {
    if constexpr (std::integral<Q>) {
      if constexpr (std::signed_integral<Q>) {
        if (key < 0) return std::nullopt;
      }
      if (identity_) {
        if (static_cast<std::uint64_t>(key) >= entries_.size()) return std::nullopt;
        return static_cast<std::size_t>(key);
      }
      if (static_cast<std::uint64_t>(key) >= direct_.size()) return std::nullopt;
      std::uint32_t pos = direct_[static_cast<std::size_t>(key)];
      if (pos == 0) return std::nullopt;
      return static_cast<std::size_t>(pos - 1);
    } else {
      static_assert(std::integral<Q>, "a direct index is looked up by integer keys");
      return std::nullopt;
    }
  }

  // Grows the direct table to hold `key` if the entries back a table that
  // large; false when the key lies too far out.
  bool make_direct_room(const K& key) {
    const std::uint64_t k = static_cast<std::uint64_t>(key);
    if (k < direct_.size()) return true;
    const std::uint64_t limit = 2 * static_cast<std::uint64_t>(entries_.size() + 1) + kDirectSlack;
    if (k >= limit) return false;
    const std::size_t want = std::max<std::size_t>(static_cast<std::size_t>(k) + 1, 2 * direct_.size());
    direct_.resize(std::min<std::size_t>(want, static_cast<std::size_t>(limit)), 0);
    return true;
  }

  static std::size_t slot_of_key(const K& key) { return static_cast<std::size_t>(key); }

  // The direct table again from the entries, after removals moved them.
  void renumber_direct() {
    std::fill(direct_.begin(), direct_.end(), 0);
    for (std::size_t i = head_; i < entries_.size(); ++i) {
      direct_[slot_of_key(entries_[i].key)] = static_cast<std::uint32_t>(i + 1);
    }
  }

  // Builds the direct table that the identity of keys and positions stood for.
  void leave_identity() {
    if (!identity_) return;
    assert(head_ == 0);
    identity_ = false;
    direct_.assign(entries_.size(), 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) direct_[i] = static_cast<std::uint32_t>(i + 1);
  }

  V erase_direct(std::size_t idx) {
    direct_[slot_of_key(entries_[idx].key)] = 0;
    for (std::size_t k = idx + 1; k < entries_.size(); ++k) direct_[slot_of_key(entries_[k].key)] -= 1;
    V value = std::move(entries_[idx].value);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(idx));
    return value;
  }

  // Removes the first entry, whose index slot is already cleared, leaving its
  // place empty; the empty places go once they outnumber the entries.
  V erase_front() {
    V value = std::move(entries_[head_].value);
    { [[maybe_unused]] Entry dropped = std::move(entries_[head_]); }
    ++head_;
    if (head_ > size()) drop_head();
    return value;
  }

  // Drops the empty places at the front, moving the entries down.
  void drop_head() {
    if (head_ == 0) return;
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
    shift_places_down(head_);
    head_ = 0;
  }

  // Every place in the index less `k`, for entries moved down by `k`; every
  // entry indexed lies at `k` or later.
  void shift_places_down(std::size_t k) {
    if (k == 0) return;
    for (auto& s : slots_) {
      if (s != 0) s -= k;
    }
    for (auto& d : direct_) {
      if (d != 0) d -= static_cast<std::uint32_t>(k);
    }
  }

  V swap_erase_direct(std::size_t idx) {
    direct_[slot_of_key(entries_[idx].key)] = 0;
    V value = std::move(entries_[idx].value);
    std::size_t last = entries_.size() - 1;
    if (idx != last) {
      entries_[idx] = std::move(entries_[last]);
      direct_[slot_of_key(entries_[idx].key)] = static_cast<std::uint32_t>(idx + 1);
    }
    entries_.pop_back();
    return value;
  }

  // Leaves the direct index for the hashed one, for good.
  void to_hashed() {
    direct_mode_ = false;
    identity_ = false;
    std::vector<std::uint32_t>().swap(direct_);
    slots_.assign(capacity_for(entries_.size() + 1), 0);
    mask_ = slots_.size() - 1;
    for (std::size_t i = head_; i < entries_.size(); ++i) place(fragment(hash_(entries_[i].key)), i);
  }

  static std::uint32_t fragment(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }
  static std::uint32_t slot_fragment(std::uint64_t s) { return static_cast<std::uint32_t>(s >> 32); }
  static std::size_t slot_index(std::uint64_t s) { return static_cast<std::size_t>(s & 0xFFFFFFFFu) - 1; }
  static std::uint64_t make_slot(std::uint32_t frag, std::size_t idx) {
    return (static_cast<std::uint64_t>(frag) << 32) | static_cast<std::uint64_t>(idx + 1);
  }
  // Tables at most three quarters full. Exercised by
  // bench/core/environment_bench.cpp BM_AddVariables; not tuned.
  static std::size_t capacity_for(std::size_t n) {
    return std::bit_ceil(std::max<std::size_t>(8, (n * 4 + 2) / 3));
  }

  void grow_for(std::size_t n) {
    if (n * 4 > slots_.size() * 3) rehash(slots_.empty() ? 8 : slots_.size() * 2);
  }

  void rehash(std::size_t capacity) {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    for (std::uint64_t s : old) {
      if (s != 0) place(slot_fragment(s), slot_index(s));
    }
  }

  void place(std::uint32_t frag, std::size_t idx) {
    std::size_t i = frag & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = make_slot(frag, idx);
  }

  // The slot that points at entry `idx`, which must be present.
  std::size_t find_slot_of(std::size_t idx) const {
    std::uint32_t frag = fragment(hash_(entries_[idx].key));
    for (std::size_t i = frag & mask_;; i = (i + 1) & mask_) {
      assert(slots_[i] != 0);
      if (slots_[i] == make_slot(frag, idx)) return i;
    }
  }

  // Empties slot `i` and closes the gap by shifting later probes back.
  void unplace(std::size_t i) {
    slots_[i] = 0;
    for (std::size_t j = (i + 1) & mask_; slots_[j] != 0; j = (j + 1) & mask_) {
      std::size_t home = slot_fragment(slots_[j]) & mask_;
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        slots_[j] = 0;
        i = j;
      }
    }
  }

  Hash hash_;
  std::vector<Entry> entries_;
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  // Position + 1 by key (0: absent) while `direct_mode_`; `slots_` is unused then.
  std::vector<std::uint32_t> direct_;
  bool direct_mode_ = kDenseKeys;
  // Every entry's key is its position and `direct_` is empty (direct mode only).
  bool identity_ = kDenseKeys;
  // The number of empty places at the front of `entries_`.
  std::size_t head_ = 0;
};

}  // namespace ov
