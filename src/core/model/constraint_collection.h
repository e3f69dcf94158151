// The constraints of a model under unique text keys, in insertion order.
// Removing an entry keeps the order of the others; replacing the constraint
// under a key keeps its position. After `add_constraint` a stored
// constraint's name equals its key; `set_constraint` stores a constraint
// with its own name, which may then differ from its key. Every operation
// addresses entries by key, never by a constraint's name. Each collection
// hashes its keys with a seed of its own.
//
// A key is stored once: it is the constraint's own name, and only a key that
// differs from the name (after `set_constraint`) is kept, in a short list
// aside, so the common entry costs no more than its constraint. So the name
// of a stored constraint is never changed in place.
//
// Removing the first entry does not move the others: it leaves an empty
// place at the front of the list, and the places so left are dropped in one
// move once they outnumber the entries. So removals from either end cost
// constant time (amortised), as when every constraint is renamed in turn by
// adding it anew and removing the old key; a removal from the middle moves
// the entries after it. Positions seen by callers count from the first
// entry.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/constraint.h"
#include "core/util/position_index.h"
#include "core/util/prefault.h"

namespace ov {

class ConstraintCollection {
 public:
  // An entry as callers read it: views of its key and its constraint, valid
  // until the collection changes.
  struct Entry {
    const std::string& key;
    const Constraint& value;
  };

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using reference = Entry;
    using pointer = void;

    const_iterator() = default;
    const_iterator(const ConstraintCollection* c, std::size_t i) : c_(c), i_(i) {}
    Entry operator*() const { return c_->at_index(i_); }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++i_;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

   private:
    const ConstraintCollection* c_ = nullptr;
    std::size_t i_ = 0;
  };

  ConstraintCollection() = default;
  // Copies hold the entries alone, not the places left by removals.
  ConstraintCollection(const ConstraintCollection& other);
  ConstraintCollection& operator=(const ConstraintCollection& other);
  ConstraintCollection(ConstraintCollection&& other) noexcept;
  ConstraintCollection& operator=(ConstraintCollection&& other) noexcept;
  ~ConstraintCollection() = default;

  std::size_t size() const { return constraints_.size() - head_; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  Entry at_index(std::size_t i) const { return {key_at(head_ + i), constraints_[head_ + i]}; }
  // Mutable access to the constraints in order; keys stay as they are. The
  // caller must not rename the constraint (its name stands for its key).
  Constraint& constraint_at_index(std::size_t i) { return constraints_[head_ + i]; }
  bool contains(std::string_view key) const { return position_of(key, index_.hash_of(key)).has_value(); }
  // Room for `n` entries in all, for a batch whose size is known; nothing observable changes.
  void reserve(std::size_t n) {
    constraints_.reserve(head_ + n);
    index_.reserve(n, key_reader());
  }
  // Room for `n` constraints in the list alone, the key index growing as
  // keys come: for a caller whose guess may be large, since the list's room
  // is touched only as it fills and the index's at once.
  void reserve_entries(std::size_t n) { constraints_.reserve(head_ + n); }
  // Maps the list's room for the next `n` constraints (as far as its room
  // goes) ahead of a batch of that many about to be added; only a hint.
  void prefault_entries(std::size_t n) { prefault_spare(constraints_, n); }
  const Constraint* find(std::string_view key) const {
    auto p = position_of(key, index_.hash_of(key));
    return p ? &constraints_[*p] : nullptr;
  }

  // Stores `c` under `name`, or else under "c<size>" for a generated name
  // and its own name otherwise; the key becomes the constraint's name. A
  // taken key is `DuplicateConstraintName` (checked before the name rule).
  // On failure the collection is unchanged. Returns the key.
  Result<std::string> add_constraint(Constraint c, std::optional<std::string> name = std::nullopt);
  // For a batch of keys known ahead: `key_hash` hashes a key once,
  // `prefetch_key` starts loading where it is looked for, and
  // `add_constraint_hashed` is `add_constraint` under `key` with
  // `h == key_hash(key)`.
  std::uint64_t key_hash(std::string_view key) const { return index_.hash_of(key); }
  void prefetch_key(std::uint64_t h) const { index_.prefetch(h); }
  Result<std::string> add_constraint_hashed(Constraint&& c, std::string key, std::uint64_t h);
  // `add_constraint_hashed` of `Constraint::make(lhs, comparator, name,
  // rhs)` under the key `name` of hash `h`, the constraint built in its
  // place: the same checks in the same order (the name rule, then the key),
  // and nothing changes on failure.
  Status emplace_named_hashed(Expression&& lhs, Comparator comparator, std::string_view name, double rhs,
                              std::uint64_t h);
  // Adds every entry of `other` in order under prefix + key. Stops at the
  // first failure, keeping the entries added before it.
  Result<std::vector<std::string>> add_constraints(ConstraintCollection other,
                                                   std::optional<std::string> prefix = std::nullopt);
  // Replaces the constraint under an existing key, in place and unrenamed.
  Status set_constraint(std::string_view key, Constraint c);
  Status remove(std::string_view key);
  Result<const Constraint*> get(std::string_view key) const;

  // Each distinct variable once, at its first appearance (constraints in
  // order, each lhs in its own order); inverted binaries left out.
  std::vector<Variable> unique_variables() const;
  // Each distinct comparator once, at its first appearance.
  std::vector<Comparator> unique_comparators() const;

  // One-sided: every entry of `a` has a `Constraint::eq` constraint under
  // its key in `b`; sizes and order are not compared.
  static bool eq(const ConstraintCollection& a, const ConstraintCollection& b);
  friend bool operator==(const ConstraintCollection& a, const ConstraintCollection& b) { return eq(a, b); }
  // Same number of entries, and every key of `a` in `b` with a constraint of
  // equal contents; names and order are not compared.
  static bool equal_contents(const ConstraintCollection& a, const ConstraintCollection& b);

  // Keeps the order and the hash seed.
  ConstraintCollection clone() const { return *this; }
  // Every constraint rebound to `env` (a deep copy of their environment),
  // under a fresh hash seed.
  ConstraintCollection clone_with_environment(const SharedEnvironment& env) const;

 private:
  // The key at a place of the list (not counted from the first entry).
  const std::string& key_at(std::size_t i) const {
    if (other_keys_.empty()) [[likely]] return constraints_[i].name();
    return other_keys_[i] ? *other_keys_[i] : constraints_[i].name();
  }
  // Reads the key at a position, for the key index.
  struct KeyAt {
    const ConstraintCollection* c;
    const std::string& operator()(std::size_t p) const { return c->key_at(p); }
  };
  KeyAt key_reader() const { return KeyAt{this}; }
  // The place of `key` (of hash `h`) in the list.
  std::optional<std::size_t> position_of(std::string_view key, std::uint64_t h) const {
    return index_.find(key, h, key_reader());
  }
  // Appends under `key` (absent, of hash `h`) a constraint already named
  // `key`, made in its place from `parts` (a constraint, or what builds one).
  template <class... Parts>
  void push(std::uint64_t h, Parts&&... parts) {
    index_.insert(h, constraints_.size(), key_reader());
    constraints_.emplace_back(std::forward<Parts>(parts)...);
    if (!other_keys_.empty()) other_keys_.emplace_back();
  }

  // Drops the `head_` empty places at the front of the list, moving the
  // entries down.
  void drop_head();
  // The constraints from the first entry on.
  std::span<const Constraint> live() const { return std::span<const Constraint>(constraints_).subspan(head_); }

  std::vector<Constraint> constraints_;
  // The key of each position where it is not its constraint's name: empty
  // until `set_constraint` stores a constraint whose name differs from its
  // key, then one item per place of the list, so a rename or a lookup costs
  // no search.
  std::vector<std::optional<std::string>> other_keys_;
  // Positions in the index are places in the list.
  PositionIndex index_;
  // The number of empty places at the front of the list.
  std::size_t head_ = 0;
};

}  // namespace ov
