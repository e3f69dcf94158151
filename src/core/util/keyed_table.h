// Tables keyed by an enumeration whose values run 0, 1, 2, ... (the
// instruction sets, the forms samples are held in): entry k is value k's.
// Each entry names its key, and `keyed_in_order` checks at compile time that
// the table has one entry per value and that entry k names value k, so that
// inserting a value or an entry cannot shift the others silently.
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

namespace ov {

// Use as `static_assert(keyed_in_order<kKeys>(kTable, &Entry::key))`.
template <std::size_t kKeys, class Entry, std::size_t N, class Key>
constexpr bool keyed_in_order(const Entry (&table)[N], Key Entry::*key) {
  static_assert(N == kKeys, "a keyed table has one entry per value of its key");
  for (std::size_t k = 0; k < N; ++k) {
    if (static_cast<std::size_t>(table[k].*key) != k) return false;
  }
  return true;
}

// The same check for a table whose rows are types (a row holds types as
// well as values): `Rows` is a `std::tuple` of them, and row k's `kKey`
// names value k. Use as `static_assert(keyed_rows_in_order<kKeys, Rows>())`.
template <std::size_t kKeys, class Rows>
constexpr bool keyed_rows_in_order() {
  static_assert(std::tuple_size_v<Rows> == kKeys, "a keyed table has one row per value of its key");
  return []<std::size_t... k>(std::index_sequence<k...>) {
    return ((static_cast<std::size_t>(std::tuple_element_t<k, Rows>::kKey) == k) && ...);
  }(std::make_index_sequence<kKeys>{});
}

}  // namespace ov
