// Folding equal samples. Rows are compared by their values, not by their
// text: two floats give the same text exactly when their bits are equal, or
// both are NaN, so the canonical bits below (every NaN mapped to one
// pattern, -0.0 kept apart from 0.0) decide equality exactly as the row text
// would, without formatting a single number.
//
// The fast path hashes every row column by column, in blocks of rows that
// stay in cache, takes the first row of each hash as its representative, and
// then checks every duplicate against its representative value by value.
// Only if two different rows share a hash (the hash key is drawn per call)
// does it fall back to the exact path that compares rows within each hash
// bucket. Duplicates are then removed in one compaction pass per list, which
// leaves the same result as removing them one by one from the back.
#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>

#include "core/solution/solution.h"
#include "core/util/random_state.h"

namespace ov {
namespace {

constexpr std::size_t kRowBlock = 2048;
constexpr std::uint64_t kCanonicalNaN = 0x7FF8000000000000ull;

inline std::uint64_t canonical_bits(double x) {
  return std::isnan(x) ? kCanonicalNaN : std::bit_cast<std::uint64_t>(x);
}

inline std::uint64_t mix(std::uint64_t h, std::uint64_t x) {
  x ^= x >> 29;
  h = (h ^ x) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 32);
}

// The columns as plain pointers, each checked to hold at least n values.
std::vector<const double*> column_data(const Solution& s, std::size_t n) {
  std::vector<const double*> cols;
  cols.reserve(s.samples.size());
  for (const auto& entry : s.samples) {
    const auto& values = entry.value.values();
    if (values.size() < n) fail_index(values.size(), values.size());
    cols.push_back(values.data());
  }
  return cols;
}

std::vector<std::uint64_t> row_hashes(const std::vector<const double*>& cols, std::size_t n,
                                      std::uint64_t seed, std::uint64_t mask) {
  std::vector<std::uint64_t> h(n, seed);
  for (std::size_t start = 0; start < n; start += kRowBlock) {
    std::size_t stop = std::min(n, start + kRowBlock);
    for (const double* col : cols) {
      for (std::size_t i = start; i < stop; ++i) h[i] = mix(h[i], canonical_bits(col[i]));
    }
  }
  for (auto& x : h) x &= mask;
  return h;
}

// Open addressing from row hash to the first row that had it.
class FirstIndexTable {
 public:
  explicit FirstIndexTable(std::size_t expected) { resize(std::bit_ceil(std::max<std::size_t>(16, expected))); }

  // The first row inserted with hash h, or i itself when h is new.
  std::size_t find_or_insert(std::uint64_t h, std::size_t i) {
    for (std::size_t p = spread(h) & mask_;; p = (p + 1) & mask_) {
      Slot& s = slots_[p];
      if (s.index == kEmpty) {
        s = Slot{h, i};
        if (++used_ * 2 > slots_.size()) resize(slots_.size() * 2);
        return i;
      }
      if (s.hash == h) return s.index;
    }
  }

 private:
  static constexpr std::size_t kEmpty = ~std::size_t{0};
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t index = kEmpty;
  };
  static std::size_t spread(std::uint64_t h) {
    return static_cast<std::size_t>((h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull >> 16);
  }
  void resize(std::size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const Slot& s : old) {
      if (s.index == kEmpty) continue;
      std::size_t p = spread(s.hash) & mask_;
      while (slots_[p].index != kEmpty) p = (p + 1) & mask_;
      slots_[p] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

bool rows_equal(const std::vector<const double*>& cols, std::size_t a, std::size_t b) {
  for (const double* col : cols) {
    if (canonical_bits(col[a]) != canonical_bits(col[b])) return false;
  }
  return true;
}

// Representatives by hash alone; empty when two different rows shared a hash.
std::vector<std::size_t> representatives_fast(const std::vector<const double*>& cols,
                                              const std::vector<std::uint64_t>& h) {
  std::size_t n = h.size();
  std::vector<std::size_t> rep(n);
  FirstIndexTable table(std::min<std::size_t>(n, 1024));
  for (std::size_t i = 0; i < n; ++i) rep[i] = table.find_or_insert(h[i], i);
  for (std::size_t start = 0; start < n; start += kRowBlock) {
    std::size_t stop = std::min(n, start + kRowBlock);
    for (const double* col : cols) {
      for (std::size_t i = start; i < stop; ++i) {
        if (canonical_bits(col[i]) != canonical_bits(col[rep[i]])) return {};
      }
    }
  }
  return rep;
}

std::vector<std::size_t> representatives_exact(const std::vector<const double*>& cols,
                                               const std::vector<std::uint64_t>& h) {
  std::size_t n = h.size();
  std::vector<std::size_t> rep(n);
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> buckets;
  for (std::size_t i = 0; i < n; ++i) {
    auto& bucket = buckets[h[i]];
    rep[i] = i;
    for (std::size_t r : bucket) {
      if (rows_equal(cols, i, r)) {
        rep[i] = r;
        break;
      }
    }
    if (rep[i] == i) bucket.push_back(i);
  }
  return rep;
}

// Keeps the entries whose position is at or beyond n or is its own
// representative.
template <class List>
void compact(List& list, const std::vector<std::size_t>& rep) {
  std::size_t n = rep.size();
  std::size_t out = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i >= n || rep[i] == i) {
      if (out != i) list[out] = list[i];
      ++out;
    }
  }
  list.resize(out);
}

void aggregate_impl(Solution& s, std::uint64_t hash_mask) {
  if (s.samples.empty()) return;
  std::size_t n = s.num_samples();
  auto cols = column_data(s, n);
  HashSeed seed = next_hash_seed();
  auto h = row_hashes(cols, n, seed.k0 ^ seed.k1, hash_mask);
  auto rep = representatives_fast(cols, h);
  if (rep.empty() && n != 0) rep = representatives_exact(cols, h);

  std::size_t last_duplicate = n;
  for (std::size_t i = n; i-- > 0;) {
    if (rep[i] != i) {
      last_duplicate = i;
      break;
    }
  }
  if (last_duplicate == n) return;

  // Every list must reach past the last duplicate; checked before anything
  // changes, so a broken solution is reported without being half folded.
  auto check = [&](std::size_t size) {
    if (size <= last_duplicate) fail_index(size, last_duplicate);
  };
  check(s.counts.size());
  for (const auto& entry : s.constraints) check(entry.value.size());
  for (const auto& entry : s.variable_bounds) check(entry.value.size());
  if (s.raw_energies) check(s.raw_energies->size());
  if (s.obj_values) check(s.obj_values->size());
  if (s.feasible) check(s.feasible->size());

  for (std::size_t i = 0; i <= last_duplicate; ++i) {
    if (rep[i] != i) s.counts[rep[i]] += s.counts[i];  // wraps like any u64 sum
  }
  compact(s.counts, rep);
  for (auto& entry : s.samples) compact(entry.value.mutable_values(), rep);
  for (auto& entry : s.constraints) compact(entry.value, rep);
  for (auto& entry : s.variable_bounds) compact(entry.value, rep);
  if (s.raw_energies) compact(*s.raw_energies, rep);
  if (s.obj_values) compact(*s.obj_values, rep);
  if (s.feasible) compact(*s.feasible, rep);
}

}  // namespace

void Solution::aggregate() { aggregate_impl(*this, ~std::uint64_t{0}); }

namespace detail {
void aggregate_with_hash_mask(Solution& solution, std::uint64_t hash_mask) {
  aggregate_impl(solution, hash_mask);
}
}  // namespace detail

}  // namespace ov
