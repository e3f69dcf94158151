// The forms a block's samples are held in (`Scratch`) and what each form
// is, one row per form in `ScratchRows`: the type the kernels read a slot
// as, what the column pass writes and which values fit, which flags the
// pass reports, whether the kernels may add under masks on it, its name.
// The rows are one keyed table, checked at compile time: a form added to
// `Scratch` fails to compile until it has a row, and a row until it names
// every trait, so no form falls to another's default (a new form writing
// doubles into byte slots, say).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>

#include "core/util/keyed_table.h"

namespace ov::evaluation {

// Four vectors of 8 doubles: four independent chains of additions, enough
// to keep the vector units busy. (Exercised by
// bench/core/model/evaluate_bench.cpp, BM_EvaluateDenseModel.)
constexpr std::size_t kLanes = 32;

// A slot of small integers holds kLanes half-bytes: byte j holds lane j in
// its low half and lane j + kLanes / 2 in its high half, each a two's
// complement number of four bits.
constexpr std::size_t kNibbleSlotBytes = kLanes / 2;

// A slot of bits is one word: bit j is lane j (1 for 1.0, 0 for +0.0), so
// that byte h holds the lanes 8h to 8h + 7 of the kernels' part h.
constexpr std::size_t kBitSlotBytes = kLanes / 8;
static_assert(kBitSlotBytes == sizeof(std::uint32_t));

// How a block's samples are held, narrowest first: kBitSlotBytes of bits,
// kNibbleSlotBytes of half-bytes or kLanes bytes a slot (the scratch
// blocks), or doubles read where they are (evaluate_forms.h chooses).
enum class Scratch : std::uint8_t { Bits, Nibbles, Bytes, Doubles };
inline constexpr std::size_t kScratchKinds = 4;
static_assert(static_cast<std::size_t>(Scratch::Doubles) + 1 == kScratchKinds, "Doubles, the widest, comes last");

// A slot of half-bytes, as its own pointer type.
struct NibbleSlot {
  std::int8_t bytes[kNibbleSlotBytes];
};

// A slot of bits, as its own pointer type.
struct BitSlot {
  std::uint32_t bits;
};
static_assert(sizeof(BitSlot) == kBitSlotBytes);

// A row's traits:
// - `Slot`: what the kernels read a slot as, kSlotBytes / sizeof(Slot) of
//   them a slot (one word of bits, one run of half-bytes, kLanes bytes or
//   doubles);
// - `Out`: what the column pass writes;
// - [kLeast, kMost]: the integers the form holds (doubles: any value);
// - `kReportsExact`, `kReportsBinary`: whether its column pass clears
//   `exact` (a value that does not fit) and `binary` (a value neither 0
//   nor 1; evaluate_columns.h);
// - `kMasks`: whether its slots say which lanes are 1, so that a kernel may
//   add a term's bias under their mask (`adds_under_masks`).
template <class Row>
concept ScratchRow = requires {
  { Row::kKey } -> std::convertible_to<Scratch>;
  typename Row::Slot;
  typename Row::Out;
  { Row::kSlotBytes } -> std::convertible_to<std::size_t>;
  { Row::kLeast } -> std::convertible_to<double>;
  { Row::kMost } -> std::convertible_to<double>;
  { Row::kReportsExact } -> std::convertible_to<bool>;
  { Row::kReportsBinary } -> std::convertible_to<bool>;
  { Row::kMasks } -> std::convertible_to<bool>;
  { Row::kName } -> std::convertible_to<const char*>;
} && Row::kSlotBytes % sizeof(typename Row::Slot) == 0;

struct BitsRow {
  static constexpr Scratch kKey = Scratch::Bits;
  using Slot = BitSlot;
  using Out = std::int8_t;
  static constexpr std::size_t kSlotBytes = kBitSlotBytes;
  static constexpr double kLeast = 0.0, kMost = 1.0;
  static constexpr bool kReportsExact = true, kReportsBinary = false;
  static constexpr bool kMasks = true;
  static constexpr const char* kName = "bits";
};

struct NibblesRow {
  static constexpr Scratch kKey = Scratch::Nibbles;
  using Slot = NibbleSlot;
  using Out = std::int8_t;
  static constexpr std::size_t kSlotBytes = kNibbleSlotBytes;
  static constexpr double kLeast = -8.0, kMost = 7.0;
  static constexpr bool kReportsExact = true, kReportsBinary = true;
  // (Where the pass found every value 0 or 1.)
  static constexpr bool kMasks = true;
  static constexpr const char* kName = "half-bytes";
};

struct BytesRow {
  static constexpr Scratch kKey = Scratch::Bytes;
  using Slot = std::int8_t;
  using Out = std::int8_t;
  static constexpr std::size_t kSlotBytes = kLanes * sizeof(std::int8_t);
  static constexpr double kLeast = -128.0, kMost = 127.0;
  static constexpr bool kReportsExact = true, kReportsBinary = false;
  static constexpr bool kMasks = false;
  static constexpr const char* kName = "bytes";
};

struct DoublesRow {
  static constexpr Scratch kKey = Scratch::Doubles;
  using Slot = double;
  using Out = double;
  static constexpr std::size_t kSlotBytes = kLanes * sizeof(double);
  static constexpr double kLeast = -std::numeric_limits<double>::infinity();
  static constexpr double kMost = std::numeric_limits<double>::infinity();
  static constexpr bool kReportsExact = false, kReportsBinary = false;
  static constexpr bool kMasks = false;
  static constexpr const char* kName = "doubles";
};

// By `Scratch`, row k form k's.
using ScratchRows = std::tuple<BitsRow, NibblesRow, BytesRow, DoublesRow>;
static_assert(keyed_rows_in_order<kScratchKinds, ScratchRows>());
static_assert([]<class... Row>(std::tuple<Row...>*) { return (ScratchRow<Row> && ...); }(
                  static_cast<ScratchRows*>(nullptr)),
              "every form's row names each of its traits");

template <Scratch scratch>
using RowOf = std::tuple_element_t<static_cast<std::size_t>(scratch), ScratchRows>;

// A value trait of every form, by `Scratch`, as `of_rows([]<class Row> {
// return Row::kName; })` gives.
template <class F>
constexpr auto of_rows(F trait) {
  return [&]<std::size_t... k>(std::index_sequence<k...>) {
    using T = decltype(trait.template operator()<RowOf<Scratch{}>>());
    return std::array<T, kScratchKinds>{trait.template operator()<std::tuple_element_t<k, ScratchRows>>()...};
  }(std::make_index_sequence<kScratchKinds>{});
}

// The bytes of a slot of a scratch form.
constexpr std::size_t slot_bytes(Scratch scratch) {
  constexpr auto bytes = of_rows([]<class Row> { return Row::kSlotBytes; });
  return bytes[static_cast<std::size_t>(scratch)];
}

// "bits", "half-bytes", "bytes", "doubles".
constexpr const char* scratch_name(Scratch scratch) {
  constexpr auto names = of_rows([]<class Row> { return Row::kName; });
  return names[static_cast<std::size_t>(scratch)];
}

}  // namespace ov::evaluation
