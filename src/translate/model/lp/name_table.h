// The names an LP text uses, each once, in order of first sight. A file of a
// million columns names them a few million times: the table keeps every name
// in one block of characters and finds them through a flat table of slots,
// about half the room of a map of strings, and the probes stay in cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/random_state.h"

namespace ov::lp {

// Distinct names in order of first sight; a name's index is its position.
// A view that `name` gives stays valid until the next name is added.
class NameTable {
 public:
  NameTable();

  // `hint` names the place the caller reads from (a term's position in its
  // expression, say). Generated texts repeat a place's name, or take the
  // next one in order of first sight, so those two are tried before hashing.
  // A long expression names its variables in order of first sight too, so
  // the name after the last one returned is tried as well.
  std::uint32_t intern(std::string_view name, std::size_t hint = 0) {
    if (auto at = find_guessed(name, hint)) return *at;
    return intern_hashed(name, hint, hash_of(name));
  }
  // `intern` in steps, for a scanner that looks ahead: the guesses alone;
  // on a miss the name's hash, a hint to load its slot, and later the
  // interning itself (in the order the names appear, which their indices keep).
  // Inlined: it runs once per term of a file, and is a few compares.
  [[gnu::always_inline]] std::optional<std::uint32_t> find_guessed(std::string_view name, std::size_t hint) {
    std::uint32_t& guess = guesses_[hint % kHints];
    const std::size_t known = size();
    for (std::uint32_t candidate : {guess, last_ + 1, guess + 1}) {
      if (candidate < known && same(this->name(candidate), name)) {
        guess = candidate;
        last_ = candidate;
        return candidate;
      }
    }
    return std::nullopt;
  }
  std::uint64_t hash_of(std::string_view name) const;
  void prefetch(std::uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[position(h)]);
  }
  std::uint32_t intern_hashed(std::string_view name, std::size_t hint, std::uint64_t h);
  std::optional<std::uint32_t> find(std::string_view name) const;

  std::string_view name(std::uint32_t index) const {
    return std::string_view(chars_.data() + starts_[index], starts_[index + 1] - starts_[index]);
  }
  std::size_t size() const { return starts_.size() - 1; }
  // Room for `n` names without growing the slots.
  void reserve(std::size_t n);
  // Gives back the room of finding names: afterwards only `name` and `size`
  // may be used. A reader that made variables of the names needs no more.
  void drop_lookup() {
    std::vector<std::uint64_t>().swap(slots_);
    mask_ = 0;
  }

  // `a == b`; most names are a few bytes long, and compared here without a
  // call to memcmp (which costs more than the bytes themselves): up to 16
  // bytes as two words that overlap, each name's first and last.
  static bool same(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n >= 8 && n <= 16) return word<std::uint64_t>(p) == word<std::uint64_t>(q) &&
                                  word<std::uint64_t>(p + n - 8) == word<std::uint64_t>(q + n - 8);
    if (n >= 4 && n < 8) return word<std::uint32_t>(p) == word<std::uint32_t>(q) &&
                                word<std::uint32_t>(p + n - 4) == word<std::uint32_t>(q + n - 4);
    if (n < 4) {
      for (std::size_t k = 0; k < n; ++k) {
        if (p[k] != q[k]) return false;
      }
      return true;
    }
    return std::memcmp(p, q, n) == 0;
  }

 private:
  template <class W>
  static W word(const char* at) {
    W w;
    std::memcpy(&w, at, sizeof w);
    return w;
  }
  // A guess per place up to a row of this many terms: rows over the same
  // columns in another order (an assignment's rows by j after those by i)
  // name at each place the successor of the name there in the row before.
  // Exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpParse (mean and assignment models).
  static constexpr std::size_t kHints = 4096;
  // A slot: the upper half of the name's hash, and its index plus one
  // (0: empty). The upper half also chooses the slot, so growing the
  // table needs no name hashed again.
  static std::uint32_t fragment(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }
  std::size_t position(std::uint64_t h) const { return fragment(h) & mask_; }
  // The slot holding `name`, or the empty one where it would go.
  std::size_t probe(std::string_view name, std::uint32_t frag) const;
  void grow_slots(std::size_t capacity);
  // The room reserved for the next names and their characters is mapped a
  // stretch at a time just ahead of them, not a page at a time as they come.
  void map_ahead();
  std::size_t map_at_ = 0;  // the count of names at which the next stretch is mapped

  HashSeed seed_;
  std::string chars_;                // every name, one after the other
  std::vector<std::size_t> starts_;  // where each name starts, and where the last ends
  std::vector<std::uint64_t> slots_;
  std::size_t mask_ = 0;
  std::uint32_t guesses_[kHints] = {};
  std::uint32_t last_ = 0;
};

}  // namespace ov::lp
