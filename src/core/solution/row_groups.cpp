// Exact grouping of equal rows, fast. The data is column-major floats, so a
// row's values are scattered over as many arrays as there are columns; the
// work is therefore arranged so that every loop streams down one column.
//
// Rows go in super-blocks of kSuperRows, read in blocks of kBlockRows (a
// block's per-row words stay in L1 while each column streams through them).
// With at most 64 columns, a block is first packed: each row gets one bit per
// column (set for 1.0) and a flag saying whether every value is exactly +0.0
// or 1.0. Such a binary row is keyed by its packed bits, which is exact (a
// table indexed by the bits when that is small beside the rows), so it
// needs no further check; no binary row can equal a row holding any other
// value, so binary and other rows are grouped in separate tables that share
// one numbering of groups. A block holding any other row (or any block of a
// wider solution) is also hashed, each such row's hash is looked up in a table
// that maps it to a group, and then (unless every row of the super-block
// opened a group of its own) every column of the super-block is
// compared, row by row, with the value of the row's group's first row (kept in
// a small array per column while there are few groups, else read in place).
// The compare is on raw bits; a super-block that differs somewhere is
// re-checked with NaNs made equal, and only a real difference (two different
// rows sharing a hash, for a key drawn per call) sends the whole call to the
// exact path, which compares full rows within each hash bucket. Wider rows
// are first hashed over their leading columns alone: when those hashes
// differ pairwise the rows are all distinct without reading further (the
// usual case of few samples of many variables). The hot loops have AVX2 and
// AVX-512 forms chosen at run time.
#include "core/solution/row_groups.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/util/keyed_table.h"
#include "core/util/large_buffer.h"
#include "core/util/random_state.h"
#include "error/internal_failure.h"

namespace ov {
namespace {

// Exercised by bench/core/solution/aggregate_bench.cpp, BM_Aggregate (10^6 samples of 64 columns).
constexpr std::size_t kBlockRows = 2048;
constexpr std::size_t kSuperRows = 16384;
constexpr std::uint64_t kCanonicalNaN = 0x7FF8000000000000ull;
constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kOneBits = 0x3FF0000000000000ull;  // 1.0
// Binary rows are packed one bit per column into a single word.
constexpr std::size_t kMaxPackedColumns = 64;
// Wider rows are first hashed over this many leading columns alone.
constexpr std::size_t kLeadingColumns = kEarlyColumns;

inline std::uint64_t raw_bits(double x) { return std::bit_cast<std::uint64_t>(x); }

inline std::uint64_t canonical_bits(double x) {
  return std::isnan(x) ? kCanonicalNaN : std::bit_cast<std::uint64_t>(x);
}

inline std::uint64_t mix(std::uint64_t h, std::uint64_t x) {
  x ^= x >> 29;
  h = (h ^ x) * kMul;
  return h ^ (h >> 32);
}

// --- Hashing one block: h[j] = mix over the columns of row start + j.

void hash_block_scalar(std::span<const double* const> cols, std::size_t start, std::size_t len,
                       std::uint64_t* h) {
  for (const double* col : cols) {
    const double* block = col + start;
    for (std::size_t j = 0; j < len; ++j) h[j] = mix(h[j], canonical_bits(block[j]));
  }
}

#if defined(__x86_64__)
using U64x4 = std::uint64_t __attribute__((vector_size(32)));
using F64x4 = double __attribute__((vector_size(32)));

// The same arithmetic as `mix`, four rows at a time; the compiler lowers it
// to whatever the enclosing target offers (a 64-bit lane multiply with
// AVX-512, three 32-bit ones with AVX2).
__attribute__((always_inline)) inline void hash_block_lanes(std::span<const double* const> cols,
                                                            std::size_t start, std::size_t len,
                                                            std::uint64_t* h) {
  std::size_t wide = len & ~std::size_t{3};
  for (const double* col : cols) {
    const double* block = col + start;
    for (std::size_t j = 0; j < wide; j += 4) {
      F64x4 v;
      U64x4 acc;
      std::memcpy(&v, block + j, sizeof v);
      std::memcpy(&acc, h + j, sizeof acc);
      auto nan = reinterpret_cast<U64x4>(v != v);
      U64x4 x = (reinterpret_cast<U64x4>(v) & ~nan) | (nan & kCanonicalNaN);
      x ^= x >> 29;
      acc = (acc ^ x) * kMul;
      acc ^= acc >> 32;
      std::memcpy(h + j, &acc, sizeof acc);
    }
    for (std::size_t j = wide; j < len; ++j) h[j] = mix(h[j], canonical_bits(block[j]));
  }
}

OV_TARGET_AVX2 void hash_block_avx2(std::span<const double* const> cols, std::size_t start, std::size_t len,
                                    std::uint64_t* h) {
  hash_block_lanes(cols, start, len, h);
}

OV_TARGET_AVX512 void hash_block_avx512(std::span<const double* const> cols, std::size_t start, std::size_t len,
                                        std::uint64_t* h) {
  hash_block_lanes(cols, start, len, h);
}
#endif

// --- Packing one block (at most 64 columns): key[j] gets bit c set when
// column c of row start + j holds 1.0; odd[j] is nonzero when some value of
// the row is neither +0.0 nor 1.0 (bit for bit). Returns the OR of odd.

std::uint64_t pack_block_scalar(std::span<const double* const> cols, std::size_t start,
                                std::size_t len, std::uint64_t* key, std::uint64_t* odd) {
  std::fill_n(key, len, 0);
  std::fill_n(odd, len, 0);
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const double* block = cols[c] + start;
    for (std::size_t j = 0; j < len; ++j) {
      std::uint64_t x = raw_bits(block[j]);
      std::uint64_t one = x == kOneBits ? ~std::uint64_t{0} : 0;
      key[j] |= one & (std::uint64_t{1} << c);
      odd[j] |= x ^ (one & kOneBits);
    }
  }
  std::uint64_t any = 0;
  for (std::size_t j = 0; j < len; ++j) any |= odd[j];
  return any;
}

#if defined(__x86_64__)
__attribute__((always_inline)) inline std::uint64_t pack_block_lanes(
    std::span<const double* const> cols, std::size_t start, std::size_t len, std::uint64_t* key,
    std::uint64_t* odd) {
  std::size_t wide = len & ~std::size_t{3};
  std::fill_n(key, len, 0);
  std::fill_n(odd, len, 0);
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const double* block = cols[c] + start;
    std::uint64_t bit = std::uint64_t{1} << c;
    for (std::size_t j = 0; j < wide; j += 4) {
      U64x4 x, k, o;
      std::memcpy(&x, block + j, sizeof x);
      std::memcpy(&k, key + j, sizeof k);
      std::memcpy(&o, odd + j, sizeof o);
      auto one = reinterpret_cast<U64x4>(x == kOneBits);
      k |= one & bit;
      o |= x ^ (one & kOneBits);
      std::memcpy(key + j, &k, sizeof k);
      std::memcpy(odd + j, &o, sizeof o);
    }
    for (std::size_t j = wide; j < len; ++j) {
      std::uint64_t x = raw_bits(block[j]);
      std::uint64_t one = x == kOneBits ? ~std::uint64_t{0} : 0;
      key[j] |= one & bit;
      odd[j] |= x ^ (one & kOneBits);
    }
  }
  std::uint64_t any = 0;
  for (std::size_t j = 0; j < len; ++j) any |= odd[j];
  return any;
}

OV_TARGET_AVX2 std::uint64_t pack_block_avx2(std::span<const double* const> cols, std::size_t start, std::size_t len,
                                             std::uint64_t* key, std::uint64_t* odd) {
  return pack_block_lanes(cols, start, len, key, odd);
}

OV_TARGET_AVX512 std::uint64_t pack_block_avx512(std::span<const double* const> cols, std::size_t start,
                                                 std::size_t len, std::uint64_t* key, std::uint64_t* odd) {
  return pack_block_lanes(cols, start, len, key, odd);
}
#endif

// --- Checking rows [start, start + len): row start + j is compared with
// bases[c][index[j]] in every column c, on raw bits. Returns the OR of all
// differences (0 when everything matched).

std::uint64_t check_range_scalar(std::span<const double* const> cols, std::size_t start,
                                 std::size_t len, std::span<const double* const> bases,
                                 const std::uint32_t* index) {
  std::uint64_t diff = 0;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const double* block = cols[c] + start;
    const double* base = bases[c];
    for (std::size_t j = 0; j < len; ++j) diff |= raw_bits(block[j]) ^ raw_bits(base[index[j]]);
  }
  return diff;
}

#if defined(__x86_64__)
// Indices are used as signed 32-bit gather indices: the caller guarantees
// they stay below 2^31.
OV_TARGET_AVX2 std::uint64_t check_range_avx2(std::span<const double* const> cols, std::size_t start, std::size_t len,
                                              std::span<const double* const> bases, const std::uint32_t* index) {
  std::size_t wide = len & ~std::size_t{3};
  __m256i diff = _mm256_setzero_si256();
  std::uint64_t tail = 0;
  for (std::size_t c = 0; c < cols.size(); ++c) {
    const double* block = cols[c] + start;
    const auto* base = reinterpret_cast<const long long*>(bases[c]);
    for (std::size_t j = 0; j < wide; j += 4) {
      __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + j));
      __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + j));
      __m256i y = _mm256_i32gather_epi64(base, g, 8);
      diff = _mm256_or_si256(diff, _mm256_xor_si256(x, y));
    }
    for (std::size_t j = wide; j < len; ++j) tail |= raw_bits(block[j]) ^ raw_bits(bases[c][index[j]]);
  }
  return static_cast<std::uint64_t>(_mm256_testz_si256(diff, diff) ? 0 : 1) | tail;
}
#endif

// Whether every row of the range equals its first row, NaNs made equal.
bool range_matches_exactly(std::span<const double* const> cols, std::size_t start, std::size_t len,
                           const RowGroups& g) {
  for (const double* col : cols) {
    for (std::size_t i = start; i < start + len; ++i) {
      if (canonical_bits(col[i]) != canonical_bits(col[g.first[g.group[i]]])) return false;
    }
  }
  return true;
}

// A form: the three loops one set runs, and the set.
struct Kernels {
  simd::Isa isa;
  std::string_view name;
  void (*hash)(std::span<const double* const>, std::size_t, std::size_t, std::uint64_t*);
  std::uint64_t (*pack)(std::span<const double* const>, std::size_t, std::size_t, std::uint64_t*,
                        std::uint64_t*);
  std::uint64_t (*check)(std::span<const double* const>, std::size_t, std::size_t,
                         std::span<const double* const>, const std::uint32_t*);
};

// The form each set runs, by `simd::Isa`. The check has no AVX-512 loop of
// its own: the AVX-512 form checks with the AVX2 one.
constexpr Kernels kForms[] = {
    {simd::Isa::Baseline, "baseline", hash_block_scalar, pack_block_scalar, check_range_scalar},
#if defined(__x86_64__)
    {simd::Isa::Avx2, "avx2", hash_block_avx2, pack_block_avx2, check_range_avx2},
    {simd::Isa::Avx512, "avx512", hash_block_avx512, pack_block_avx512, check_range_avx2},
#else
    {simd::Isa::Avx2, "baseline", hash_block_scalar, pack_block_scalar, check_range_scalar},
    {simd::Isa::Avx512, "baseline", hash_block_scalar, pack_block_scalar, check_range_scalar},
#endif
};
static_assert(keyed_in_order<simd::kIsas.size()>(kForms, &Kernels::isa));

// The set each loop is compiled for; each form holds the loops of the
// widest set at or below its own and is named after the widest of theirs.
constexpr simd::CompiledFor<decltype(Kernels::hash)> kHashSets[] = {
    {hash_block_scalar, simd::Isa::Baseline},
#if defined(__x86_64__)
    {hash_block_avx2, simd::Isa::Avx2},
    {hash_block_avx512, simd::Isa::Avx512},
#endif
};
constexpr simd::CompiledFor<decltype(Kernels::pack)> kPackSets[] = {
    {pack_block_scalar, simd::Isa::Baseline},
#if defined(__x86_64__)
    {pack_block_avx2, simd::Isa::Avx2},
    {pack_block_avx512, simd::Isa::Avx512},
#endif
};
constexpr simd::CompiledFor<decltype(Kernels::check)> kCheckSets[] = {
    {check_range_scalar, simd::Isa::Baseline},
#if defined(__x86_64__)
    {check_range_avx2, simd::Isa::Avx2},
#endif
};
static_assert(std::ranges::all_of(kForms, [](const Kernels& k) {
  return simd::holds_widest(k.isa, k.hash, kHashSets) && simd::holds_widest(k.isa, k.pack, kPackSets) &&
         simd::holds_widest(k.isa, k.check, kCheckSets) &&
         k.name == simd::to_text(std::max({simd::compiled_for(k.hash, kHashSets), simd::compiled_for(k.pack, kPackSets),
                                           simd::compiled_for(k.check, kCheckSets)}));
}));

const Kernels& form_of(simd::Isa isa) { return kForms[static_cast<std::size_t>(isa)]; }

// The form of `isa` for n rows: the vector checks gather by signed 32-bit
// indices, so more rows than those reach are checked by the scalar loop.
Kernels kernels_for(simd::Isa isa, std::size_t n) {
  Kernels k = form_of(isa);
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) k.check = check_range_scalar;
  return k;
}

// Open addressing from row hash to the ordinal of its group.
class GroupTable {
 public:
  // Room for `expected` hashes without growing: a table grown by doubling
  // moves every entry again at each step (solution_bench, the from_arrays
  // shapes). The smallest size is exercised by bench/core/solution/aggregate_bench.cpp,
  // BM_AggregateWideDistinct (100 samples).
  explicit GroupTable(std::size_t expected = 0) {
    resize(std::bit_ceil(std::max<std::size_t>(1024, 2 * expected + 1)));
  }

  // The group of hash h; a new hash gets ordinal `next`.
  std::uint32_t find_or_insert(std::uint64_t h, std::uint32_t next) {
    for (std::size_t p = spread(h) & mask_;; p = (p + 1) & mask_) {
      Slot& s = slots_[p];
      if (s.ordinal == kEmpty) {
        s = Slot{h, next};
        if (++used_ * 2 > slots_.size()) resize(slots_.size() * 2);
        return next;
      }
      if (s.hash == h) return s.ordinal;
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = ~std::uint32_t{0};
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t ordinal = kEmpty;
  };
  static std::size_t spread(std::uint64_t h) {
    return static_cast<std::size_t>(((h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull) >> 16);
  }
  void resize(std::size_t capacity) {
    std::vector<Slot, BufferAllocator<Slot>> old = std::exchange(slots_, list_with_room<Slot>(capacity));
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const Slot& s : old) {
      if (s.ordinal == kEmpty) continue;
      std::size_t p = spread(s.hash) & mask_;
      while (slots_[p].ordinal != kEmpty) p = (p + 1) & mask_;
      slots_[p] = s;
    }
  }
  // Made at its size in a block of its own (large_buffer.h): a table for
  // 10^5 rows (4 MB) faulted 1,024 small pages from the allocator on fresh
  // memory, 2 huge ones so (fresh_bench.py F3, from_arrays of 10^5 x 100).
  std::vector<Slot, BufferAllocator<Slot>> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;
};

// The groups of binary rows by their packed bits, which are exact keys.
// While a table indexed by the bits themselves would hold no more than
// kDirectSlotsPerRow slots per row (a narrow solution of many samples), it
// is that table: no hash, no probing, no growing. Otherwise a hashed one.
class BinaryTable {
 public:
  // Exercised by bench/python/solution_bench.py, W6 from_arrays of 10^6 samples of 20 variables.
  static constexpr std::size_t kDirectSlotsPerRow = 4;
  static constexpr std::size_t kMaxDirectBits = 30;

  BinaryTable(std::size_t width, std::size_t n) {
    if (width <= kMaxDirectBits && (std::size_t{1} << width) <= kDirectSlotsPerRow * n) {
      direct_.assign(std::size_t{1} << width, kNone);
    }
  }
  // Starts loading the slot of `key` in a direct table, whose slots are met
  // in random order; only a hint.
  void prefetch(std::uint64_t key) const {
    if (!direct_.empty()) __builtin_prefetch(&direct_[key]);
  }

  // The group of the packed bits `key` (below 2^width); a new key gets `next`.
  std::uint32_t find_or_insert(std::uint64_t key, std::uint32_t next) {
    if (direct_.empty()) return hashed_.find_or_insert(key, next);
    std::uint32_t& slot = direct_[key];
    if (slot == kNone) slot = next;
    return slot;
  }

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  std::vector<std::uint32_t> direct_;
  GroupTable hashed_;
};

// Keys of at most this many bits are tested for repeats in a bitmap
// (exercised by bench/python/solution_bench.py, W6 from_arrays of 10^6 samples of 20 variables).
constexpr std::size_t kMaxBitmapWidth = 30;

// How many rows ahead a direct table's slot is loaded (solution_bench, the
// from_arrays shape of 10^6 samples of 20 variables).
constexpr std::size_t kTableAhead = 16;

// While the groups are few, their first rows' values are copied into one
// small array per column, which the check gathers from with good locality;
// past this many values in all (8 MiB) the copy would cost more than it
// saves, and the check gathers from the columns themselves (exercised by
// bench/core/solution/aggregate_bench.cpp, BM_Aggregate).
constexpr std::size_t kMaxCopiedFirstValues = std::size_t{1} << 20;

// Hashes of the rows over their first columns only, each row's hash
// started from `seed`.
std::vector<std::uint64_t> leading_hashes(std::span<const double* const> leading, std::size_t n,
                                          std::uint64_t seed, const Kernels& k) {
  std::vector<std::uint64_t> h(n, seed);
  for (std::size_t start = 0; start < n; start += kBlockRows) {
    k.hash(leading, start, std::min(n - start, kBlockRows), h.data() + start);
  }
  return h;
}

// Whether the masked hashes differ pairwise.
bool all_distinct(std::span<const std::uint64_t> h, std::uint64_t mask) {
  GroupTable seen(h.size());
  for (std::size_t i = 0; i < h.size(); ++i) {
    const auto next = static_cast<std::uint32_t>(i);
    if (seen.find_or_insert(h[i] & mask, next) != next) return false;
  }
  return true;
}

std::optional<RowGroups> groups_by_hash(std::span<const double* const> cols, std::size_t n,
                                        std::uint64_t seed, std::uint64_t mask, const Kernels& k) {
  RowGroups g;
  GroupTable table;         // hashes of the other rows
  bool packing = cols.size() <= kMaxPackedColumns;
  BinaryTable binary_table(packing ? cols.size() : kMaxPackedColumns, n);
  // Rows too wide to pack are hashed over their first columns first. Rows
  // whose values there differ are different rows, and equal values give
  // equal hashes: when those hashes already differ pairwise, every row is a
  // group of its own and no other column need be read. Otherwise the hashes
  // go on from there over the remaining columns, so nothing is hashed twice.
  std::vector<std::uint64_t> leading;
  std::span<const double* const> rest = cols;
  if (!packing) {
    const std::size_t lead = std::min(cols.size(), kLeadingColumns);
    leading = leading_hashes(cols.first(lead), n, seed, k);
    if (all_distinct(leading, mask)) {
      g.group.resize(n);
      g.first.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        g.group[i] = static_cast<std::uint32_t>(i);
        g.first[i] = i;
      }
      return g;
    }
    rest = cols.subspan(lead);
  }
  g.group.resize(n);
  // Room for every row to open a group: pages never written are never
  // mapped, so rows that fold cost nothing here, and distinct rows do not
  // move the list at every doubling.
  g.first.reserve(n);
  std::vector<std::uint64_t> h(kBlockRows);
  std::vector<std::uint64_t> key(packing ? kBlockRows : 0);
  std::vector<std::uint64_t> odd(packing ? kBlockRows : 0);
  std::vector<std::uint32_t> first_row(kSuperRows);
  std::vector<std::vector<double>> first_values(cols.size());
  std::vector<const double*> bases(cols.size());
  bool copying = true;
  std::size_t copied = 0;  // groups whose first values are in first_values
  for (std::size_t super = 0; super < n; super += kSuperRows) {
    std::size_t super_len = std::min(n - super, kSuperRows);
    const std::size_t groups_before = g.first.size();
    bool hashed = false;
    for (std::size_t start = super; start < super + super_len; start += kBlockRows) {
      std::size_t len = std::min(super + super_len - start, kBlockRows);
      bool any_odd = !packing || k.pack(cols, start, len, key.data(), odd.data()) != 0;
      if (any_odd) {
        if (packing) {
          std::fill_n(h.begin(), len, seed);
        } else {
          std::copy_n(leading.begin() + static_cast<std::ptrdiff_t>(start), len, h.begin());
        }
        k.hash(rest, start, len, h.data());
        hashed = true;
      }
      for (std::size_t j = 0; j < len; ++j) {
        if (packing && j + kTableAhead < len) binary_table.prefetch(key[j + kTableAhead]);
        auto next = static_cast<std::uint32_t>(g.first.size());
        std::uint32_t ordinal = packing && odd[j] == 0
                                    ? binary_table.find_or_insert(key[j], next)
                                    : table.find_or_insert(h[j] & mask, next);
        g.group[start + j] = ordinal;
        if (ordinal == next) g.first.push_back(start + j);
        first_row[start + j - super] =
            static_cast<std::uint32_t>(ordinal == next ? start + j : g.first[ordinal]);
      }
    }
    // Binary rows are grouped exactly; only a super-block with hashed rows
    // needs the check (its binary rows pass it trivially), and only when one
    // of them joined an earlier row: a row that opens its group is its
    // group's first row and equals itself.
    if (!hashed || g.first.size() - groups_before == super_len) continue;
    if (copying && g.first.size() * cols.size() > kMaxCopiedFirstValues) {
      copying = false;
      first_values.clear();
    }
    const std::uint32_t* index = first_row.data();
    if (copying) {
      for (std::size_t c = 0; c < cols.size(); ++c) {
        for (std::size_t f = copied; f < g.first.size(); ++f) {
          first_values[c].push_back(cols[c][g.first[f]]);
        }
        bases[c] = first_values[c].data();
      }
      copied = g.first.size();
      index = g.group.data() + super;
    } else {
      std::copy(cols.begin(), cols.end(), bases.begin());
    }
    if (k.check(cols, super, super_len, bases, index) != 0 &&
        !range_matches_exactly(cols, super, super_len, g)) {
      return std::nullopt;
    }
  }
  return g;
}

bool rows_equal(std::span<const double* const> cols, std::size_t a, std::size_t b) {
  for (const double* col : cols) {
    if (canonical_bits(col[a]) != canonical_bits(col[b])) return false;
  }
  return true;
}

// Exact grouping: rows with one hash are compared in full against each
// first row of that hash.
RowGroups groups_exact(std::span<const double* const> cols, std::size_t n, std::uint64_t seed,
                       std::uint64_t mask) {
  RowGroups g;
  g.group.resize(n);
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> buckets;
  std::vector<std::uint64_t> h(kBlockRows);
  for (std::size_t start = 0; start < n; start += kBlockRows) {
    std::size_t len = std::min(n - start, kBlockRows);
    std::fill_n(h.begin(), len, seed);
    hash_block_scalar(cols, start, len, h.data());
    for (std::size_t j = 0; j < len; ++j) {
      std::size_t i = start + j;
      auto& bucket = buckets[h[j] & mask];
      auto ordinal = static_cast<std::uint32_t>(g.first.size());
      for (std::uint32_t candidate : bucket) {
        if (rows_equal(cols, i, g.first[candidate])) {
          ordinal = candidate;
          break;
        }
      }
      if (ordinal == g.first.size()) {
        g.first.push_back(i);
        bucket.push_back(ordinal);
      }
      g.group[i] = ordinal;
    }
  }
  return g;
}

}  // namespace

std::string_view row_groups_form(simd::Isa isa) { return form_of(isa).name; }

RowGroups group_equal_rows(std::span<const double* const> columns, std::size_t n,
                           std::uint64_t hash_mask, simd::Isa isa) {
  if (n > std::numeric_limits<std::uint32_t>::max()) fail("too many samples to group");
  HashSeed seed = next_hash_seed();
  std::uint64_t key = seed.k0 ^ seed.k1;
  auto fast = groups_by_hash(columns, n, key, hash_mask, kernels_for(isa, n));
  return fast ? std::move(*fast) : groups_exact(columns, n, key, hash_mask);
}

bool packed_rows_distinct(const PackedRows& rows) {
  const std::span<const std::uint64_t> keys = rows.keys;
  // Narrow keys are marked in a bitmap indexed by the key itself while it
  // holds no more bits than 64 per row (so no more memory than the keys):
  // 10^6 keys of 20 bits test in a 128 KiB map that stays in the cache,
  // where a hashed table of the keys would not (solution_bench, from_arrays
  // of 10^6 samples of 20 variables).
  if (rows.width <= kMaxBitmapWidth && (std::uint64_t{1} << rows.width) <= 64 * std::max<std::size_t>(keys.size(), 1)) {
    std::vector<std::uint64_t> seen(((std::size_t{1} << rows.width) + 63) / 64, 0);
    for (const std::uint64_t key : keys) {
      std::uint64_t& word = seen[key >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (key & 63);
      if ((word & bit) != 0) return false;
      word |= bit;
    }
    return true;
  }
  return all_distinct(keys, ~std::uint64_t{0});
}

RowGroups group_packed_rows(const PackedRows& rows) {
  if (!rows.complete) fail("packed rows that leave out columns cannot be grouped");
  const std::size_t n = rows.keys.size();
  if (n > std::numeric_limits<std::uint32_t>::max()) fail("too many samples to group");
  RowGroups g;
  g.group.resize(n);
  g.first.reserve(n);
  BinaryTable table(rows.width, n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + kTableAhead < n) table.prefetch(rows.keys[i + kTableAhead]);
    const auto next = static_cast<std::uint32_t>(g.first.size());
    const std::uint32_t ordinal = table.find_or_insert(rows.keys[i], next);
    g.group[i] = ordinal;
    if (ordinal == next) g.first.push_back(i);
  }
  return g;
}

bool rows_told_apart_early(std::span<const double* const> leading, std::size_t n,
                           std::uint64_t hash_mask, simd::Isa isa) {
  if (leading.size() > kLeadingColumns) fail_index(kLeadingColumns, leading.size());
  if (n > std::numeric_limits<std::uint32_t>::max()) fail("too many samples to group");
  HashSeed seed = next_hash_seed();
  std::uint64_t key = seed.k0 ^ seed.k1;
  return all_distinct(leading_hashes(leading, n, key, kernels_for(isa, n)), hash_mask);
}

}  // namespace ov
