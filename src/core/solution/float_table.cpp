// Reading a table into columns a tile at a time. A tile of rows x columns
// is written to the ends of its columns, the values of binary and spin
// columns settled on the way and the rows' 1.0s packed into their keys
// where that is wanted (four rows by four columns per step when the table's
// rows are contiguous: each row read across the tile in the order it lies
// in memory, settled in registers, then turned into columns). The other
// columns, and a binary or spin column holding a value that cannot be
// settled so (copied again), are written raw and then settled by
// conversion, while their stretch is still in the cache. Read one column
// at a time over all rows instead, a table stored row after row would be
// met one row stride apart, a cache line (and for wide tables a page) per
// value.
#include "core/solution/float_table.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/util/keyed_table.h"
#include "core/util/prefault.h"
#include "error/internal_failure.h"

namespace ov {
namespace {

// A tile holds about this many values (128 KiB), so that the tile read and
// the stretches of columns it writes both stay within the second-level
// cache; tiles a quarter as large took twice as long on the wide shapes
// (solution_bench, the from_arrays shapes).
constexpr std::size_t kTileValues = 16384;
// The most columns in one tile: a wide table is read in bands this wide
// (exercised by bench/python/solution_bench.py, W6 from_arrays of 10^3 x 10^4).
constexpr std::size_t kTileColumns = 64;
// The tile copies ask for the rows this far ahead of the ones they read (a
// hint: the processor's own prefetching loses track of the table among the
// many columns written). Without it a read took 51 ms instead of 40-44 on
// 10^5 x 100 and 82 instead of 47-51 on 10^3 x 10^4, the same on 5 x 10^5 x
// 20; 8 to 32 rows did as well as 16 (bench/core/solution/float_table_bench.cpp).
constexpr std::size_t kPrefetchRows = 16;
constexpr std::uint64_t kOneBits = 0x3FF0000000000000ull;  // 1.0

// One tile: rows [r0, r0 + rows) and columns [c0, c0 + cols) of the table,
// written to out[c][0 .. rows) for each of its columns c. A column whose
// `other[c]` is a number holds only 1.0 and that number once settled (a
// binary column's 0.0, a spin column's -1.0): its values are settled on the
// way, and it is marked in the result when some value is neither. Any other
// column (`other[c]` NaN) is copied raw. With `keys`, bit c0 + c of
// keys[r] is set where row r0 + r holds 1.0 in column c (the tile then
// lies within the first 64 columns).
struct Tile {
  std::size_t r0;
  std::size_t rows;
  std::size_t c0;
  std::size_t cols;
  double* const* out;
  const double* other;
  std::uint64_t* keys;
};
using TileCopy = std::uint64_t (*)(const FloatTable& t, const Tile& tile);

// The lowest `count` bits (count at most 64).
constexpr std::uint64_t low_bits(std::size_t count) {
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// One value of a tile's column, as the tile copies write it; sets `bad`
// for a value a two-valued column cannot take as it is.
inline double settle_value(double x, double other, bool& bad) {
  if (other != other) return x;
  const bool one = std::bit_cast<std::uint64_t>(x) == kOneBits;
  // 0.0 == -0.0, so a binary column's -0.0 is taken and stored as 0.0.
  bad |= !one && !(x == other);
  return one ? 1.0 : other;
}

// The values of column c from tile row `from` on, one at a time.
std::uint64_t copy_column_scalar(const FloatTable& t, const Tile& tile, std::size_t c, std::size_t from) {
  bool bad = false;
  double* o = tile.out[c];
  const double other = tile.other[c];
  const unsigned bit = static_cast<unsigned>(tile.c0 + c);
  for (std::size_t r = from; r < tile.rows; ++r) {
    const double x = t.at(tile.r0 + r, tile.c0 + c);
    o[r] = settle_value(x, other, bad);
    if (tile.keys != nullptr) {
      tile.keys[r] |= static_cast<std::uint64_t>(std::bit_cast<std::uint64_t>(x) == kOneBits) << bit;
    }
  }
  return static_cast<std::uint64_t>(bad) << c;
}

std::uint64_t copy_tile_scalar(const FloatTable& t, const Tile& tile) {
  std::uint64_t bad = 0;
  for (std::size_t c = 0; c < tile.cols; ++c) bad |= copy_column_scalar(t, tile, c, 0);
  return bad;
}

#if defined(__x86_64__)
// The same for a table whose rows are contiguous (column stride 8 bytes):
// four rows at a time, each read across the tile's columns in order (the
// order the table lies in memory), four values of a row per load, settled
// in registers where they were read, then turned into four runs of one
// column each.
OV_TARGET_AVX2 std::uint64_t copy_tile_avx2(const FloatTable& t, const Tile& tile) {
  const std::ptrdiff_t rs = t.row_stride;
  const std::size_t wide_rows = tile.rows & ~std::size_t{3};
  const std::size_t wide_cols = tile.cols & ~std::size_t{3};
  const char* base = t.data + static_cast<std::ptrdiff_t>(tile.r0) * rs +
                     static_cast<std::ptrdiff_t>(tile.c0 * sizeof(double));
  const __m256d one = _mm256_set1_pd(1.0);
  // Per four columns: their other values, the lanes copied raw, and 1.0 ^
  // other (so that other ^ (is_one & flip) is the settled value).
  __m256d other[kTileColumns / 4];
  __m256d raw[kTileColumns / 4];
  __m256d flip[kTileColumns / 4];
  std::uint64_t raw_columns = 0;
  for (std::size_t c = 0; c < wide_cols; c += 4) {
    other[c / 4] = _mm256_loadu_pd(tile.other + c);
    raw[c / 4] = _mm256_cmp_pd(other[c / 4], other[c / 4], _CMP_UNORD_Q);
    flip[c / 4] = _mm256_xor_pd(one, other[c / 4]);
    raw_columns |= static_cast<std::uint64_t>(_mm256_movemask_pd(raw[c / 4])) << c;
  }
  // Bit c stays set while every value of column c is 1.0 or its other.
  std::uint64_t good = ~std::uint64_t{0};
  for (std::size_t r = 0; r < wide_rows; r += 4) {
    const char* p = base + static_cast<std::ptrdiff_t>(r) * rs;
    std::uint64_t key[4] = {0, 0, 0, 0};
    for (std::size_t c = 0; c < wide_cols; c += 4) {
      const std::size_t g = c / 4;
      __m256d settled[4];
      std::uint64_t taken = 0xF;
      if ((c & 7) == 0) {
        // Addresses past the table's end are only hinted at, never read:
        // they are made as unsigned integers (wrapping, as a negative
        // stride does), out of the pointer rules.
        const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(p) + c * sizeof(double);
        for (std::size_t k = 0; k < 4; ++k) {
          const std::uintptr_t at = ahead + (kPrefetchRows + k) * static_cast<std::uintptr_t>(rs);
          _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
        }
      }
      for (std::size_t k = 0; k < 4; ++k) {
        const __m256d x = _mm256_loadu_pd(reinterpret_cast<const double*>(p + k * rs + c * sizeof(double)));
        // Bits are compared, not values: -0.0 and 1.0 differ there too, and
        // only exact 1.0 counts (a value refused later makes no matter).
        const __m256d is_one =
            _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(x), _mm256_castpd_si256(one)));
        const __m256d is_other = _mm256_cmp_pd(x, other[g], _CMP_EQ_OQ);
        key[k] |= static_cast<std::uint64_t>(_mm256_movemask_pd(is_one)) << c;
        taken &= static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_or_pd(is_one, is_other)));
        settled[k] = _mm256_blendv_pd(_mm256_xor_pd(other[g], _mm256_and_pd(is_one, flip[g])), x, raw[g]);
      }
      good &= (taken << c) | ~(std::uint64_t{0xF} << c);
      const __m256d lo01 = _mm256_unpacklo_pd(settled[0], settled[1]);  // r0c0 r1c0 r0c2 r1c2
      const __m256d hi01 = _mm256_unpackhi_pd(settled[0], settled[1]);  // r0c1 r1c1 r0c3 r1c3
      const __m256d lo23 = _mm256_unpacklo_pd(settled[2], settled[3]);
      const __m256d hi23 = _mm256_unpackhi_pd(settled[2], settled[3]);
      _mm256_storeu_pd(tile.out[c] + r, _mm256_permute2f128_pd(lo01, lo23, 0x20));
      _mm256_storeu_pd(tile.out[c + 1] + r, _mm256_permute2f128_pd(hi01, hi23, 0x20));
      _mm256_storeu_pd(tile.out[c + 2] + r, _mm256_permute2f128_pd(lo01, lo23, 0x31));
      _mm256_storeu_pd(tile.out[c + 3] + r, _mm256_permute2f128_pd(hi01, hi23, 0x31));
    }
    if (tile.keys != nullptr) {
      for (std::size_t k = 0; k < 4; ++k) tile.keys[r + k] |= key[k] << tile.c0;
    }
  }
  // A raw column's `good` bits say nothing.
  std::uint64_t bad = ~good & ~raw_columns & low_bits(wide_cols);
  if (wide_rows < tile.rows) {
    for (std::size_t c = 0; c < wide_cols; ++c) bad |= copy_column_scalar(t, tile, c, wide_rows);
  }
  for (std::size_t c = wide_cols; c < tile.cols; ++c) bad |= copy_column_scalar(t, tile, c, 0);
  return bad;
}
#endif

// A form: the set it is chosen for, its name and its tile copy for tables
// whose rows are contiguous.
struct TableForm {
  simd::Isa isa;
  std::string_view name;
  TileCopy contiguous;
};

// The form each set runs, by `simd::Isa`: the widest form at or below it.
constexpr TableForm kForms[] = {
    {simd::Isa::Baseline, "baseline", copy_tile_scalar},
#if defined(__x86_64__)
    {simd::Isa::Avx2, "avx2", copy_tile_avx2},
    {simd::Isa::Avx512, "avx2", copy_tile_avx2},  // no AVX-512 form
#else
    {simd::Isa::Avx2, "baseline", copy_tile_scalar},
    {simd::Isa::Avx512, "baseline", copy_tile_scalar},
#endif
};
static_assert(keyed_in_order<simd::kIsas.size()>(kForms, &TableForm::isa));

// The set each tile copy is compiled for; each form holds the copy of the
// widest set at or below its own and is named after that set.
constexpr simd::CompiledFor<TileCopy> kCopySets[] = {
    {copy_tile_scalar, simd::Isa::Baseline},
#if defined(__x86_64__)
    {copy_tile_avx2, simd::Isa::Avx2},
#endif
};
static_assert(std::ranges::all_of(kForms, [](const TableForm& f) {
  return simd::holds_widest(f.isa, f.contiguous, kCopySets) &&
         f.name == simd::to_text(simd::compiled_for(f.contiguous, kCopySets));
}));

const TableForm& form_of(simd::Isa isa) { return kForms[static_cast<std::size_t>(isa)]; }

// Any other table is read column by column, value by value.
TileCopy tile_copy_for(simd::Isa isa, const FloatTable& t) {
  const bool contiguous = t.column_stride == static_cast<std::ptrdiff_t>(sizeof(double));
  return contiguous ? form_of(isa).contiguous : copy_tile_scalar;
}

// Sets bit `bit` of keys[r] to whether values[r] is 1.0, replacing what
// the tile copy set it to from its own reading of the table: the column was
// read again, and another thread may have changed the table in between.
void repack_column(const double* values, std::size_t count, unsigned bit, std::uint64_t* keys) {
  const std::uint64_t others = ~(std::uint64_t{1} << bit);
  for (std::size_t r = 0; r < count; ++r) {
    keys[r] = (keys[r] & others) |
              static_cast<std::uint64_t>(std::bit_cast<std::uint64_t>(values[r]) == kOneBits) << bit;
  }
}

}  // namespace

std::string_view table_form(simd::Isa isa) { return form_of(isa).name; }

Result<std::optional<PackedRows>> read_table_columns(const FloatTable& table, std::span<SampleColumn* const> targets,
                                                     std::optional<double> tol, simd::Isa isa) {
  const std::size_t n = table.rows;
  const std::size_t m = targets.size();
  if (m > table.cols) fail_index(table.cols, m);
  const bool tol_ok = SampleColumn::tolerance_valid(tol);
  const bool packing = m > 0 && tol_ok && std::all_of(targets.begin(), targets.end(), [](const SampleColumn* c) {
    return c->kind() == ColumnKind::Binary || c->kind() == ColumnKind::Spin;
  });
  std::optional<PackedRows> packed;
  if (packing) {
    packed.emplace();
    packed->width = std::min(m, std::size_t{64});
    packed->complete = m <= 64;
    packed->keys = prefaulted_vector<std::uint64_t>(n);
  }
  SampleColumn::reserve_together(targets, n);
  const TileCopy copy = tile_copy_for(isa, table);
  const std::size_t band = std::min(m, kTileColumns);
  const std::size_t tile_rows =
      std::max<std::size_t>(16, (kTileValues / std::max<std::size_t>(band, 1)) & ~std::size_t{3});
  // The value beside 1.0 of each two-valued column; NaN marks the others.
  // A tolerance that conversion refuses must fail on the first value it
  // meets, so then every column is copied raw and settled by conversion.
  std::vector<double> other(m, std::numeric_limits<double>::quiet_NaN());
  for (std::size_t j = 0; j < m && tol_ok; ++j) {
    switch (targets[j]->kind()) {
      case ColumnKind::Binary: other[j] = 0.0; break;
      case ColumnKind::Spin: other[j] = -1.0; break;
      default: break;
    }
  }
  std::vector<double*> out(band);
  std::vector<std::size_t> from(band);
  for (std::size_t r0 = 0; r0 < n; r0 += tile_rows) {
    const std::size_t rows = std::min(tile_rows, n - r0);
    for (std::size_t c0 = 0; c0 < m; c0 += band) {
      const std::size_t cols = std::min(band, m - c0);
      for (std::size_t c = 0; c < cols; ++c) {
        ValueList& values = targets[c0 + c]->mutable_values();
        from[c] = values.size();
        // The stretch is cleared and overwritten while it stays in the cache:
        // the clearing brings in the lines the copy then writes (left
        // uninitialised, a read of 10^3 x 10^4 took 6-8 ms longer).
        values.resize(from[c] + rows);
        out[c] = values.data() + from[c];
      }
      std::uint64_t* keys = packed && c0 == 0 ? packed->keys.data() + r0 : nullptr;
      const std::uint64_t bad = copy(table, Tile{r0, rows, c0, cols, out.data(), other.data() + c0, keys});
      for (std::size_t c = 0; c < cols; ++c) {
        SampleColumn& target = *targets[c0 + c];
        const bool two_valued = other[c0 + c] == other[c0 + c];
        if (two_valued && ((bad >> c) & 1) == 0) continue;
        // Copied raw (or settled with a value refused, then copied again
        // raw), and settled here with the tolerance. A refusal is reported
        // as met, of the values as read: every refusal of a read is the
        // same error, and the table is not read again to find the first in
        // column order (another thread may be changing it: a second reading
        // need not agree with the first).
        if (two_valued) {
          for (std::size_t r = 0; r < rows; ++r) out[c][r] = table.at(r0 + r, c0 + c);
        }
        OV_CHECK(target.settle_appended(from[c], tol));
        if (keys != nullptr) repack_column(target.values().data() + from[c], rows, static_cast<unsigned>(c), keys);
      }
    }
  }
  return packed;
}

}  // namespace ov
