// Reading sample columns into the scratch blocks of the lane evaluation
// (evaluate_lanes.h): one pass over a stretch of a column tests its values
// against the variable's bounds and writes them, transposed, into the lanes
// of consecutive blocks, as doubles or narrowed to bytes. The pass has a
// form for each instruction set (the evaluation runs the one `simd::active`
// names); every form writes the same bytes and gives the same answers.
// Values that are all 0 or 1 (and no -0.0) are narrowed furthest, to one
// bit a lane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/model/evaluate_lanes.h"

namespace ov::evaluation {

// The bounds a column's values are tested against. An open side holds any
// value, NaN included; a closed one no NaN.
struct ColumnBounds {
  double lo = 0.0;
  double hi = 0.0;
  bool open_below = true;
  bool open_above = true;

  bool open() const { return open_below && open_above; }
  bool holds(double y) const { return (open_below || y >= lo) & (open_above || y <= hi); }
};

// One stretch of a column: `count` values from `src` (1 minus each when
// `inverted`), value i going to lane i % kLanes of block i / kLanes, whose
// lanes begin `stride` elements (bytes, for half-bytes and bits) after the
// previous block's. The lanes of the last block past `count` are written
// with zeros.
struct ColumnStretch {
  const double* src;
  std::size_t count;
  // The stretch read next, fetched into the cache on the way (or null): a
  // large model's columns are read in many short stretches, and the
  // processor does not guess where the next one begins.
  const double* next;
  bool inverted;
  std::size_t stride;
};

// One column's part of a pass over several columns' stretches of the same
// samples: its stretch, its bounds and where its lanes go (doubles for the
// wide form, bytes for the narrow ones); the pass sets `within` to whether
// every value (before any inversion) lies within the bounds.
struct ColumnTask {
  ColumnStretch stretch;
  const ColumnBounds* bounds;
  void* dst;
  bool within = true;
};

// How many columns a pass reads side by side: a large model's columns come
// from memory, and reading several at once keeps more of them on the way
// than one column at a time does. (Exercised by
// bench/core/model/evaluate_bench.cpp, BM_SparseColumnsReadOnlyCold/20000.)
constexpr std::size_t kColumnsAtOnce = 4;

// A pass over the `k` stretches (at most kColumnsAtOnce, all of the same
// samples) in one scratch form, compiled for one instruction set:
// - Doubles: writes them as doubles, or only tests a stretch whose `dst`
//   is null;
// - Bytes: writes them as bytes; `exact` is cleared when some value is not
//   a small integer (its byte is then meaningless, and -0.0 is not one: it
//   would come back as +0.0);
// - Nibbles: writes them as half-bytes (evaluate_lanes.h), as bytes are
//   written; `exact` is cleared when some value is not an integer in
//   [-8, 7], `binary` when some value (once inverted) is neither 0 nor 1;
// - Bits: writes them as bits (evaluate_lanes.h); `exact` is cleared when
//   some value (once inverted) is not +0.0 or 1.0 to the bit.
// A flag a form does not name is left as it is.
using ColumnPass = void (*)(ColumnTask* tasks, std::size_t k, bool& exact, bool& binary);

// The passes of one instruction set, by `Scratch`.
struct ColumnReader {
  ColumnPass pass[kScratchKinds];

  ColumnPass operator[](Scratch scratch) const { return pass[static_cast<std::size_t>(scratch)]; }
};

// The passes compiled for each instruction set, from one body; the table of
// forms (evaluate_forms.h) holds them.
extern const ColumnReader columns_baseline;
#if defined(__x86_64__)
extern const ColumnReader columns_avx2;
extern const ColumnReader columns_avx512;
#endif

}  // namespace ov::evaluation
