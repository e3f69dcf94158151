/*
 * Checks SampleColumn, a column of doubles tagged with a ColumnKind, together with the text of
 * SampleValue. Values enter a column through push_tolerant, through append_tolerant over a span or
 * a strided byte pointer, through take_tolerant, or through typed pushes. Each list path is
 * compared bit for bit against pushing value by value, so every entry point accepts, snaps and
 * refuses the same way. Reads go back out through element_at and to_typed_values, which throw
 * InternalFailure out of range, or through conversions that saturate. The last tests cover
 * copy-on-write sharing between copies, and reserve_together, which puts empty columns side by
 * side in one BufferBlock.
 */
#include "core/solution/sample_column.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace ov {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// This is 2^63 as a double, one past INT64_MAX, so Integer columns refuse it while -2^63, which is
// INT64_MIN, fits.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr const char* kIncompatible = "sample contains incompatible variable assignments";
// A tolerance that is itself out of range is refused with this text; a value that cannot be
// snapped is refused with kIncompatible instead.
constexpr const char* kBadTol = "internal OrvoModel error: 'tol must be in [0.0, 1.0).'";

// When stored is set, the value is accepted and kept as stored after snapping. When it is unset,
// the push is refused with error. An unset tol leaves the tolerance to SampleColumn.
struct PushCase {
  ColumnKind kind;
  double value;
  std::optional<double> tol;
  std::optional<double> stored;  // none: rejected with `error`
  const char* error = kIncompatible;
};

class PushTolerantTest : public ::testing::TestWithParam<PushCase> {};

TEST_P(PushTolerantTest, ConvertsOrRejects) {
  const PushCase& c = GetParam();
  SampleColumn column(c.kind);
  Status s = column.push_tolerant(c.value, c.tol);
  if (c.stored) {
    ASSERT_TRUE(s.ok()) << s.error().message();
    ASSERT_EQ(column.size(), 1u);
    double v = column.values()[0];
    // NaN never compares equal to anything, so a NaN result can only be checked with isnan.
    if (std::isnan(*c.stored)) {
      EXPECT_TRUE(std::isnan(v));
    } else {
      EXPECT_EQ(v, *c.stored);
      // EXPECT_EQ treats -0.0 and 0.0 as equal, so only this sign check proves that a Binary -0.0
      // is stored as +0.0.
      EXPECT_EQ(std::signbit(v), std::signbit(*c.stored));
    }
  } else {
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), c.error);
    // A refused value leaves nothing behind in the column.
    EXPECT_TRUE(column.empty());
  }
  // A list of values (which columns added whole go through) takes each value
  // the same way, bit for bit.
  SampleColumn listed(c.kind);
  // A one-element span over the case's own value, so the list path sees exactly the input that was
  // pushed.
  Status t = listed.append_tolerant(std::span<const double>(&c.value, 1), c.tol);
  ASSERT_EQ(t.ok(), s.ok());
  if (!s.ok()) {
    EXPECT_EQ(t.error().message(), s.error().message());
  } else {
    // Comparing bit patterns catches a different zero sign or NaN payload that == would miss.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(listed.values()[0]), std::bit_cast<std::uint64_t>(column.values()[0]));
  }
}

using K = ColumnKind;
// Marks a case that push_tolerant refuses.
constexpr std::nullopt_t kRejected = std::nullopt;

// With tol 0.45, Binary 0.4 snaps to 0. With tol 0.5, Integer 2.5 rounds away from zero to 3 and
// -2.5 to -3. A tol of 0.0 admits only exact values. A tol of 1.0, a negative tol or an infinite
// tol gives kBadTol, while -0.0 counts as zero, and a NaN tol on Spin is refused with
// kIncompatible instead. Real columns keep NaN and infinities unchanged and accept tol 5.0, so
// their tolerance goes unchecked.
INSTANTIATE_TEST_SUITE_P(
    Cases, PushTolerantTest,
    ::testing::Values(
        PushCase{K::Binary, 1.0000004, {}, 1.0}, PushCase{K::Binary, 0.999, {}, kRejected},
        PushCase{K::Binary, -0.0, {}, 0.0}, PushCase{K::Binary, -0.0000001, {}, 0.0},
        PushCase{K::Binary, 2.0, {}, kRejected}, PushCase{K::Binary, -1.0, {}, kRejected},
        PushCase{K::Binary, 0.4, 0.45, 0.0}, PushCase{K::Spin, 0.0, {}, kRejected},
        PushCase{K::Spin, -1.0000001, {}, -1.0}, PushCase{K::Spin, 1.0, {}, 1.0},
        PushCase{K::Integer, 2.5, {}, kRejected}, PushCase{K::Integer, 2.5, 0.5, 3.0},
        PushCase{K::Integer, -2.5, 0.5, -3.0}, PushCase{K::Integer, kTwo63, {}, kRejected},
        PushCase{K::Integer, -kTwo63, {}, -kTwo63}, PushCase{K::Integer, 7.0, 0.0, 7.0},
        PushCase{K::Integer, 7.000001, 0.0, kRejected}, PushCase{K::Integer, kInf, {}, kRejected},
        PushCase{K::Integer, kNaN, {}, kRejected}, PushCase{K::Binary, 1.0, 1.0, kRejected, kBadTol},
        PushCase{K::Binary, 1.0, -0.1, kRejected, kBadTol}, PushCase{K::Binary, 1.0, -0.0, 1.0},
        PushCase{K::Spin, 1.0, kNaN, kRejected}, PushCase{K::Integer, 1.0, kInf, kRejected, kBadTol},
        PushCase{K::Real, kNaN, 5.0, kNaN}, PushCase{K::Real, -kInf, {}, -kInf},
        PushCase{K::Real, 0.3, {}, 0.3}));

// Long lists: stretches of exact values, near values, -0.0 and a refused
// value at various places give what pushing value by value gives, up to and
// including where it stops; taking a list over gives the pushed column whole,
// or the error it stopped at.
TEST(SampleColumnTest, AppendingALongListMatchesPushingEachValue) {
  // The strays are -0.0 and near values that snap, and values that some kinds refuse (0.4, 2.0,
  // -1.0, 3.5, NaN). They also include 2^63 at the Integer limit and -2^63 just inside it. The
  // last two are a whole number just above 2^52 and a half-integer just below -2^51, where
  // neighbouring doubles are 1 and 0.5 apart.
  const double odd[] = {-0.0, 1.0000004, 0.4, 2.0, kNaN, -1.0, 3.5, kTwo63, -kTwo63, 0x1p52 + 1.0, -0x1p51 - 0.5};
  for (ColumnKind kind : {ColumnKind::Binary, ColumnKind::Spin, ColumnKind::Integer}) {
    // The lengths fall below, at and just past 64, and well beyond it. The stray is placed first,
    // in the middle or last.
    for (std::size_t length : {1u, 63u, 64u, 65u, 300u}) {
      for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
        for (double stray : odd) {
          std::vector<double> values(length);
          // The background alternates between the kind's two exact values, 1 and -1 for Spin and 0
          // and 1 otherwise, so only the stray can be snapped or refused.
          for (std::size_t i = 0; i < length; ++i) values[i] = kind == ColumnKind::Spin ? 1.0 - 2.0 * (i % 2) : i % 2;
          values[at] = stray;
          for (std::optional<double> tol : {std::optional<double>{}, std::optional<double>{0.45}}) {
            SampleColumn listed(kind);
            SampleColumn pushed(kind);
            const Status a = listed.append_tolerant(values, tol);
            // Pushing stops at the first refusal, so pushed holds exactly the values before it.
            // The matching sizes below therefore require a failed append_tolerant to keep that
            // same prefix.
            Status b = ok_status();
            for (double v : values) {
              b = pushed.push_tolerant(v, tol);
              if (!b.ok()) break;
            }
            ASSERT_EQ(a.ok(), b.ok());
            ASSERT_EQ(listed.size(), pushed.size());
            for (std::size_t i = 0; i < listed.size(); ++i) {
              ASSERT_EQ(std::bit_cast<std::uint64_t>(listed.values()[i]),
                        std::bit_cast<std::uint64_t>(pushed.values()[i]));
            }
            // Taking the whole list over gives the same column or the same error.
            const Result<SampleColumn> taken = SampleColumn::take_tolerant(kind, ValueList(values.begin(), values.end()), tol);
            ASSERT_EQ(taken.ok(), b.ok());
            if (!taken.ok()) {
              ASSERT_EQ(taken.error().message(), b.error().message());
              // On an error there is no column, so the value comparison is skipped.
              continue;
            }
            ASSERT_EQ(taken->kind(), kind);
            ASSERT_EQ(taken->size(), pushed.size());
            for (std::size_t i = 0; i < pushed.size(); ++i) {
              ASSERT_EQ(std::bit_cast<std::uint64_t>(taken->values()[i]),
                        std::bit_cast<std::uint64_t>(pushed.values()[i]));
            }
          }
        }
      }
    }
  }
}

// Values read in place from a wider table, forwards or backwards, are taken
// as the same values side by side are, bit for bit, up to the same failure.
TEST(SampleColumnTest, AppendingStridedValuesMatchesAppendingTheList) {
  // There is one row per kind, in the order of the order array. Each row mixes exact values with
  // -0.0 and near values that the kind snaps. The Real row includes NaN and infinity, which Real
  // keeps.
  const double kinds[][4] = {{0.0, 1.0, -0.0, 1.0000004}, {1.0, -1.0, -1.0000001, 1.0}, {3.0, -0.0, 2.0000001, -7.0},
                             {0.3, kNaN, -0.0, kInf}};
  const ColumnKind order[] = {ColumnKind::Binary, ColumnKind::Spin, ColumnKind::Integer, ColumnKind::Real};
  for (std::size_t k = 0; k < 4; ++k) {
    // The stray at index 200 is either the row's own first value, which nothing refuses, or 0.5 or
    // NaN, which every kind but Real refuses.
    for (double stray : {kinds[k][0], 0.5, kNaN}) {
      std::vector<double> list(300);
      for (std::size_t i = 0; i < list.size(); ++i) list[i] = kinds[k][i % 4];
      list[200] = stray;
      // Every value three places apart, the others filled with what no kind takes.
      std::vector<double> table(3 * list.size(), 0.25);
      // Value i sits at table[3i + 1], so consecutive values lie three doubles apart.
      for (std::size_t i = 0; i < list.size(); ++i) table[3 * i + 1] = list[i];
      for (const bool backwards : {false, true}) {
        std::vector<double> expected_list = list;
        // Reading backwards visits the values last to first, so the expected list is reversed to
        // match.
        if (backwards) std::reverse(expected_list.begin(), expected_list.end());
        SampleColumn listed(order[k]);
        SampleColumn strided(order[k]);
        const Status a = listed.append_tolerant(expected_list, std::nullopt);
        // Going backwards starts at table.size() - 2 = 898 = 3 * 299 + 1, the slot of the last
        // value. Going forwards starts at slot 1.
        const auto* first = reinterpret_cast<const char*>(table.data() + (backwards ? table.size() - 2 : 1));
        // The stride is counted in bytes: 24 forwards, -24 backwards.
        const std::ptrdiff_t stride = (backwards ? -3 : 3) * static_cast<std::ptrdiff_t>(sizeof(double));
        // The count is in values, so this reads list.size() doubles starting at first and stepping
        // by stride.
        const Status b = strided.append_tolerant(first, stride, list.size(), std::nullopt);
        ASSERT_EQ(a.ok(), b.ok());
        ASSERT_EQ(listed.size(), strided.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(listed.values()[i]),
                    std::bit_cast<std::uint64_t>(strided.values()[i]));
        }
      }
    }
  }
}

// Typed pushes check the SampleValue's own kind against the column and name the mismatched kind in
// the error.
TEST(SampleColumnTest, TypedPushesCheckTheValueKind) {
  SampleColumn spin(ColumnKind::Spin);
  Status s = spin.push_spin(SampleValue::binary(1));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "invalid data type: binary");
  EXPECT_TRUE(spin.push_spin(SampleValue::spin(-1)).ok());
  SampleColumn ints(ColumnKind::Integer);
  EXPECT_EQ(ints.push(SampleValue::real(1.0)).error().message(), "invalid data type: real");
  // INT64_MAX has no exact double and rounds up to 2^63, a value push_tolerant refuses for
  // Integer, yet the typed push stores it.
  EXPECT_TRUE(ints.push(SampleValue::integer(INT64_MAX)).ok());
  EXPECT_EQ(ints.values(), (std::vector<double>{kTwo63}));  // nearest float
}

// stored goes into the column through the constructor, which snaps nothing, so a value such as
// 255.9 in a Binary column can be read back.
struct ElementCase {
  ColumnKind kind;
  double stored;
  std::optional<SampleValue> expected;  // none: internal failure
};

class ElementAtTest : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ElementAtTest, ConvertsInRangeOnly) {
  const ElementCase& c = GetParam();
  SampleColumn column(c.kind, {c.stored});
  if (c.expected) {
    EXPECT_EQ(column.element_at(0), *c.expected);
  } else {
    // Both the single read and the whole-column conversion throw when the value does not fit the
    // kind's integer type.
    EXPECT_THROW((void)column.element_at(0), InternalFailure);
    EXPECT_THROW((void)column.to_typed_values(), InternalFailure);
  }
}

// Reads truncate toward zero: 255.9 gives 255, -0.5 gives 0 and -128.9 gives -128. They throw once
// the value lies outside the target type: 256 for Binary, 128 for Spin, 2^63 or -inf for Integer,
// and NaN for any of these. Real returns inf as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElementAtTest,
    ::testing::Values(ElementCase{K::Binary, 1.0, SampleValue::binary(1)},
                      ElementCase{K::Binary, 255.9, SampleValue::binary(255)},
                      ElementCase{K::Binary, -0.5, SampleValue::binary(0)},
                      ElementCase{K::Binary, 256.0, std::nullopt},
                      ElementCase{K::Binary, kNaN, std::nullopt},
                      ElementCase{K::Spin, -1.0, SampleValue::spin(-1)},
                      ElementCase{K::Spin, -128.9, SampleValue::spin(-128)},
                      ElementCase{K::Spin, 128.0, std::nullopt},
                      ElementCase{K::Integer, -kTwo63, SampleValue::integer(INT64_MIN)},
                      ElementCase{K::Integer, kTwo63, std::nullopt},
                      ElementCase{K::Integer, -kInf, std::nullopt},
                      ElementCase{K::Real, kInf, SampleValue::real(kInf)}));

TEST(SampleColumnTest, IndexBeyondColumnIsInternalFailure) {
  SampleColumn column(ColumnKind::Real, {1.0});
  EXPECT_THROW((void)column.element_at(1), InternalFailure);
  EXPECT_THROW((void)column.single_at(1), InternalFailure);
  // single_at copies one value out as a new column of the same kind, here Spin holding -1.0 taken
  // from index 1.
  SampleColumn one = SampleColumn(ColumnKind::Spin, {1.0, -1.0}).single_at(1);
  EXPECT_EQ(one, SampleColumn(ColumnKind::Spin, {-1.0}));
}

TEST(SampleColumnTest, ClampingConversions) {
  // Unlike element_at, these conversions saturate instead of throwing. Values truncate toward zero
  // and clamp to the type's range, and NaN becomes 0. For Spin, 300 becomes 127, -200.5 becomes
  // -128 and 1.7 becomes 1.
  SampleColumn c(ColumnKind::Real, {-3.0, 300.0, 1.7, kNaN, -1e30, 1e30, -200.5});
  EXPECT_EQ(c.to_binary_values(), (std::vector<std::uint8_t>{0, 255, 1, 0, 0, 255, 0}));
  EXPECT_EQ(c.to_spin_values(), (std::vector<std::int8_t>{-3, 127, 1, 0, -128, 127, -128}));
  EXPECT_EQ(c.to_integer_values(),
            (std::vector<std::int64_t>{-3, 300, 1, 0, INT64_MIN, INT64_MAX, -200}));
  // 2^63 and +inf clamp to INT64_MAX, while -2^63 maps exactly to INT64_MIN.
  EXPECT_EQ(SampleColumn(ColumnKind::Real, {kTwo63, -kTwo63, kInf}).to_integer_values(),
            (std::vector<std::int64_t>{INT64_MAX, INT64_MIN, INT64_MAX}));
}

struct TextCase {
  SampleValue value;
  const char* text;
};

class SampleValueTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SampleValueTextTest, Text) { EXPECT_EQ(GetParam().value.text(), GetParam().text); }

// Real text always carries a fractional part (2.0, NaN.0, inf.0) and never an exponent, so 1e21
// and 1e-7 are written out in full. NaN loses its sign, while -0.0 and -inf keep theirs. Spin,
// Binary and Integer print plain digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleValueTextTest,
    ::testing::Values(TextCase{SampleValue::real(2.0), "2.0"},
                      TextCase{SampleValue::real(0.25), "0.25"},
                      TextCase{SampleValue::real(1e21), "1000000000000000000000.0"},
                      TextCase{SampleValue::real(1e-7), "0.0000001"},
                      TextCase{SampleValue::real(-0.0), "-0.0"},
                      TextCase{SampleValue::real(kNaN), "NaN.0"},
                      TextCase{SampleValue::real(-kNaN), "NaN.0"},
                      TextCase{SampleValue::real(kInf), "inf.0"},
                      TextCase{SampleValue::real(-kInf), "-inf.0"},
                      TextCase{SampleValue::spin(-1), "-1"}, TextCase{SampleValue::binary(1), "1"},
                      TextCase{SampleValue::integer(INT64_MIN), "-9223372036854775808"}));

}  // namespace
}  // namespace ov

namespace ov {
namespace {

// Copies share their list until one of them writes; a write never shows in
// the other copy, and a moved-from column reads as empty.
TEST(SampleColumnSharingTest, CopiesAreIndependentOnWrite) {
  SampleColumn a(ColumnKind::Integer, {1, 2, 3});
  SampleColumn b = a;
  EXPECT_EQ(a.values().data(), b.values().data());
  ASSERT_TRUE(b.push_tolerant(4, std::nullopt).ok());
  EXPECT_EQ(a.values(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(b.values(), (std::vector<double>{1, 2, 3, 4}));
  SampleColumn c = a;
  // Writable access detaches c before the write even though nothing was pushed, so a keeps its
  // first value.
  c.mutable_values()[0] = 9;
  EXPECT_EQ(a.values()[0], 1);
  SampleColumn d = std::move(c);
  EXPECT_TRUE(c.values().empty());  // NOLINT: reading a moved-from column is defined here
  // A moved-from column stays usable and accepts appends. This Integer column stores -0.0 as +0.0.
  ASSERT_TRUE(c.append_tolerant(std::vector<double>{1.0, -0.0}, std::nullopt).ok());
  EXPECT_EQ(c.values(), (std::vector<double>{1, 0}));
  EXPECT_FALSE(std::signbit(c.values()[1]));
  EXPECT_EQ(d.values()[0], 9);
}

// Room made together: columns that hold values keep them (a shared list is
// copied first, its other holder untouched) and grow lists of their own;
// the empty ones share one block, a stretch each in order, when their room
// comes to a mapping's worth, also for counts that are not whole cache
// lines of values.
TEST(SampleColumnSharingTest, ReserveTogetherKeepsValuesAndSharesOneBlock) {
  // n is tried at exactly one mapping's worth of values, slightly above it and slightly below it.
  // The three empty columns together still need more than a mapping in every case.
  const std::size_t mapping = large_buffer::kHugePageBytes / sizeof(double);
  for (std::size_t n : {mapping, mapping + 3, mapping - 5}) {
    SCOPED_TRACE(n);
    SampleColumn held(ColumnKind::Real, {1.5, -2.0});
    const SampleColumn other_holder = held;
    SampleColumn first(ColumnKind::Binary);
    SampleColumn second(ColumnKind::Spin);
    SampleColumn third(ColumnKind::Real);
    // held sits between the empty columns yet takes no stretch, so second directly follows first
    // in the block.
    SampleColumn* columns[] = {&first, &held, &second, &third};
    SampleColumn::reserve_together(columns, n);
    EXPECT_EQ(held.values(), (std::vector<double>{1.5, -2.0}));
    // held keeps its two values, gains room for n more, and no longer shares storage with
    // other_holder.
    EXPECT_GE(held.values().capacity(), n + 2);
    EXPECT_NE(held.values().data(), other_holder.values().data());
    EXPECT_EQ(other_holder.values(), (std::vector<double>{1.5, -2.0}));
    // A column that already holds values gets an ordinary list, shown by an allocator with no
    // block.
    EXPECT_EQ(held.values().get_allocator().block().get(), nullptr);
    const BufferBlock* block = first.values().get_allocator().block().get();
    ASSERT_NE(block, nullptr);
    // The spacing between empty columns follows BufferBlock::room_for for n doubles, turned back
    // into a count of values, rather than n itself.
    const std::size_t stretch = BufferBlock::room_for(n * sizeof(double)) / sizeof(double);
    EXPECT_EQ(second.values().data(), first.values().data() + stretch);
    EXPECT_EQ(third.values().data(), second.values().data() + stretch);
    for (const SampleColumn* c : {&first, &second, &third}) {
      EXPECT_EQ(c->values().get_allocator().block().get(), block);
      EXPECT_TRUE(block->holds(c->values().data()));
      EXPECT_TRUE(c->empty());
      EXPECT_GE(c->values().capacity(), n);
    }
  }

  // Below a mapping's worth, each takes a list of its own.
  SampleColumn small(ColumnKind::Real);
  SampleColumn* one[] = {&small};
  // Sixteen values are far below a mapping's worth, so no block is made and the column gets a list
  // of its own.
  SampleColumn::reserve_together(one, 16);
  EXPECT_EQ(small.values().get_allocator().block().get(), nullptr);
  EXPECT_GE(small.values().capacity(), 16u);
}

}  // namespace
}  // namespace ov
