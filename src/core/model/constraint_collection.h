// The constraints of a model under unique text keys, in insertion order.
// Removing an entry keeps the order of the others; replacing the constraint
// under a key keeps its position. After `add_constraint` a stored
// constraint's name equals its key; `set_constraint` stores a constraint
// with its own name, which may then differ from its key. Every operation
// addresses entries by key, never by a constraint's name. Each collection
// hashes its keys with a seed of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/constraint.h"
#include "core/util/ordered_map.h"

namespace ov {

class ConstraintCollection {
 public:
  using Map = OrderedMap<std::string, Constraint>;
  using Entry = Map::Entry;

  ConstraintCollection() = default;

  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }
  const Entry& at_index(std::size_t i) const { return map_.at_index(i); }
  // Mutable access to the constraints in order; keys stay as they are.
  Constraint& constraint_at_index(std::size_t i) { return map_.at_index(i).value; }
  bool contains(std::string_view key) const { return map_.contains(key); }
  // Room for `n` entries in all, for a batch whose size is known; nothing observable changes.
  void reserve(std::size_t n) { map_.reserve(n); }
  const Constraint* find(std::string_view key) const { return map_.find(key); }

  // Stores `c` under `name`, or else under "c<size>" for a generated name
  // and its own name otherwise; the key becomes the constraint's name. A
  // taken key is `DuplicateConstraintName` (checked before the name rule).
  // On failure the collection is unchanged. Returns the key.
  Result<std::string> add_constraint(Constraint c, std::optional<std::string> name = std::nullopt);
  // For a batch of keys known ahead: `key_hash` hashes a key once,
  // `prefetch_key` starts loading where it is looked for, and
  // `add_constraint_hashed` is `add_constraint` under `key` with
  // `h == key_hash(key)`.
  std::uint64_t key_hash(std::string_view key) const { return map_.hash_of(key); }
  void prefetch_key(std::uint64_t h) const { map_.prefetch_hashed(h); }
  Result<std::string> add_constraint_hashed(Constraint c, std::string key, std::uint64_t h);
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
  Map map_;
};

}  // namespace ov
