/*
 * Interns names into one block of characters and finds them through a linearly probed table of
 * 64-bit slots, each holding the upper half of the name's SipHash and its index plus one. A miss
 * appends the name's characters and end offset, then fills the empty slot probing stopped at.
 * Slots grow before an insertion would pass three quarters full, reinserted by their stored
 * fragment without hashing again.
 */
#include "translate/model/lp/name_table.h"

#include "core/util/prefault.h"
#include "core/util/siphash.h"

namespace ov::lp {

namespace {
// Slots are kept at most three quarters full: linear probing then stays
// short, and a table of 2^k names takes 2^(k+1) slots, not 2^(k+2).
std::size_t slots_for(std::size_t names) {
  // For 13 names, 3*16 = 48 < 52, so capacity doubles once to 32.
  std::size_t capacity = 16;
  while (3 * capacity < 4 * names) capacity *= 2;
  return capacity;
}
}  // namespace

NameTable::NameTable() : seed_(next_hash_seed()) { starts_.push_back(0); }

std::uint64_t NameTable::hash_of(std::string_view name) const { return siphash13(seed_.k0, seed_.k1, name); }

std::size_t NameTable::probe(std::string_view name, std::uint32_t frag) const {
  // The loop ends because growth keeps at least a quarter of the slots empty.
  for (std::size_t at = frag & mask_;; at = (at + 1) & mask_) {
    const std::uint64_t s = slots_[at];
    if (s == 0) return at;
    // The fragment is compared first, so most other names are passed over without a string
    // compare.
    if (static_cast<std::uint32_t>(s >> 32) == frag && same(this->name(static_cast<std::uint32_t>(s) - 1), name)) {
      return at;
    }
  }
}

void NameTable::grow_slots(std::size_t capacity) {
  std::vector<std::uint64_t> old = prefaulted_vector<std::uint64_t>(capacity);
  old.swap(slots_);
  // Capacities from `slots_for` are powers of two, so the mask keeps the fragment's low bits.
  mask_ = capacity - 1;
  for (const std::uint64_t s : old) {
    if (s == 0) continue;
    std::size_t at = static_cast<std::uint32_t>(s >> 32) & mask_;
    while (slots_[at] != 0) at = (at + 1) & mask_;
    slots_[at] = s;
  }
}

void NameTable::reserve(std::size_t n) {
  starts_.reserve(n + 1);
  // Only the room touched is ever paged in, so a generous guess costs nothing.
  chars_.reserve(8 * n);
  if (slots_for(n) > slots_.size()) grow_slots(slots_for(n));
}

void NameTable::map_ahead() {
  // Exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpParse (mean model, 2^20 names).
  constexpr std::size_t kNames = 16384;  // 128 KB of starts
  constexpr std::size_t kChars = 8 * kNames;
  prefault_spare(starts_, kNames);
  prefault_spare(chars_, kChars);
  map_at_ = starts_.size() + kNames;
}

std::uint32_t NameTable::intern_hashed(std::string_view name, std::size_t hint, std::uint64_t h) {
  // With 12 names in 16 slots, the 13th gives 52 > 48 and grows the slots to 32 first.
  if (slots_.empty() || 4 * (size() + 1) > 3 * slots_.size()) grow_slots(slots_for(size() + 1));
  const std::uint32_t frag = fragment(h);
  const std::size_t at = probe(name, frag);
  std::uint32_t& guess = guesses_[hint % kHints];
  if (slots_[at] != 0) {
    guess = static_cast<std::uint32_t>(slots_[at]) - 1;
  } else {
    guess = static_cast<std::uint32_t>(size());
    // `map_at_` starts at 0, so the first new name maps a stretch ahead.
    if (starts_.size() >= map_at_) [[unlikely]] map_ahead();
    chars_.append(name);
    starts_.push_back(chars_.size());
    slots_[at] = (static_cast<std::uint64_t>(frag) << 32) | (static_cast<std::uint64_t>(guess) + 1);
  }
  last_ = guess;
  return guess;
}

std::optional<std::uint32_t> NameTable::find(std::string_view name) const {
  if (slots_.empty()) return std::nullopt;
  const std::uint64_t s = slots_[probe(name, fragment(hash_of(name)))];
  if (s == 0) return std::nullopt;
  return static_cast<std::uint32_t>(s) - 1;
}

}  // namespace ov::lp
