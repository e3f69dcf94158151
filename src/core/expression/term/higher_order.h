// The higher-order part of an expression: a hash map from key text to bias,
// one entry per multiset of ids. The key text is the ids sorted ascending, in
// decimal, joined with "-", repeats kept ("1-3-3"). The map keeps insertion
// order and a seed of its own, so a copy iterates exactly like its source.
// Entries are never removed one by one; scaling by zero replaces the map.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/environment.h"
#include "core/util/ordered_map.h"

namespace ov {

namespace higher_order {

// The key text of the ids, in any order.
std::string make_key(std::vector<VarId> ids);
std::string make_key(std::span<const VarId> ids);
// The ids of a key in key order. A part that is empty, holds any character
// but digits (one leading '+' aside) or exceeds 2^32 - 1 is an internal failure.
std::vector<VarId> key_to_indices(std::string_view key);
// The same into a caller's buffer, which is cleared first.
void key_to_indices_into(std::string_view key, std::vector<VarId>& out);

}  // namespace higher_order

class HigherOrder {
 public:
  using Map = OrderedMap<std::string, double>;

  HigherOrder() = default;
  // An empty map with room for n entries.
  static HigherOrder with_capacity(std::size_t n);

  const Map& entries() const { return entries_; }
  Map& entries() { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

  // The entry's bias for update; a missing entry is created with 0.0.
  double& entry(std::span<const VarId> ids);
  double& entry_by_key(std::string key);
  // Adds `bias` to the entry, creating it, whatever the bias (0.0 included).
  void add_term(std::span<const VarId> ids, double bias) { entry(ids) += bias; }
  double get(std::span<const VarId> ids) const;
  double get_by_key(std::string_view key) const;

  // The number of ids in the longest key; an empty map is an internal failure.
  std::size_t max_degree() const;
  // Whether some entry's bias is not exactly 0.0 (a NaN counts).
  bool has_nonzero() const;

  // Every bias times c; c == 0.0 replaces the map by an empty one.
  void scale(double c);
  void negate();

  void write_debug(std::string& out) const;

 private:
  Map entries_;
};

}  // namespace ov
