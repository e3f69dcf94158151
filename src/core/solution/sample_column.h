// One variable's values across the samples of a solution: a kind and a list
// of floats. Copies share the list until one of them changes it (the first
// `mutable_values` of a shared list copies it), so copying a solution, or
// evaluating it into a new one, does not copy its values. The validating operations (`push_tolerant`, the typed pushes)
// only let in values that the kind can hold; the list itself stores plain
// floats, so typed reads check the range again before they convert. Lists
// come from the large buffers (large_buffer.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/solution/sample_value.h"
#include "core/util/large_buffer.h"
#include "error/result.h"

namespace ov {

class SampleColumn {
 public:
  SampleColumn() = default;
  explicit SampleColumn(ColumnKind kind, ValueList values = {})
      : kind_(kind), values_(std::make_shared<List>(std::move(values))) {}

  ColumnKind kind() const { return kind_; }
  const ValueList& values() const { return values_ ? values_->values : empty_list(); }
  // This column's own list, copied first when another column shares it;
  // the copy is given room for `room` values (at least its own), so that a
  // caller about to append moves the values once, not twice.
  ValueList& mutable_values(std::size_t room = 0) {
    if (!values_) {
      values_ = std::make_shared<List>();
    } else if (values_.use_count() > 1) {
      values_ = std::make_shared<List>(copy_with_room(values_->values, room));
    }
    return values_->values;
  }
  // Whether another column holds this column's list, so that the first
  // write copies it: a caller that keeps only part of the values builds
  // that part instead.
  bool shares_values() const { return values_ && values_.use_count() > 1; }
  // Makes room in each column's own list for `extra` more values about to
  // be written. The columns that hold no values yet take their room from
  // one block together when it comes to a mapping's worth
  // (large_buffer.h): a stretch each, faulted in large pages where a list
  // of its own would fault a small page at a time. A list that later grows
  // out of its stretch, or is dropped, leaves the stretch with the block,
  // which goes when the last list made in it does. Columns that hold values
  // keep them and grow their own lists.
  static void reserve_together(std::span<SampleColumn* const> columns, std::size_t extra);
  std::size_t size() const { return values().size(); }

  // A hint for walks over the columns of a wide solution, whose list headers
  // (the shared counts beside the list's bounds) lie outside the caches:
  // starts loading this column's header for an update, so that copying or
  // dropping the column a little later does not wait for memory. Changes
  // nothing.
  void prefetch_header() const {
    if (!values_) return;
    const auto at = reinterpret_cast<std::uintptr_t>(values_.get());
    __builtin_prefetch(reinterpret_cast<const void*>(at), 1);
    __builtin_prefetch(reinterpret_cast<const void*>(at - sizeof(long)), 1);
  }
  bool empty() const { return values().empty(); }

  // Appends `value` converted to this column's kind: `Real` takes it as it
  // is; the others round it to the nearest integer (halves away from zero)
  // and accept it when it lies within `tol` (default 1e-6, plus a relative
  // epsilon) of an integer that the kind holds. A tol outside [0, 1) is
  // `Internal`; anything else rejected is `SampleIncompatibleVtype`.
  Status push_tolerant(double value, std::optional<double> tol);
  // `push_tolerant` for each value in order, stopping at the first failure
  // (the values before it stay appended). Values that are already exactly a
  // value of the kind take a fast path with the same result.
  Status append_tolerant(std::span<const double> values, std::optional<double> tol);
  // The same for `count` values read `stride` bytes apart (either sign) from
  // `first`: a column of a two-dimensional array read in place.
  Status append_tolerant(const char* first, std::ptrdiff_t stride, std::size_t count, std::optional<double> tol);

  // Whether the tolerant conversion takes `tol` (none: the default) at all;
  // with any other, it refuses the first value that is not Real.
  static bool tolerance_valid(std::optional<double> tol);

  // Converts in place, as `append_tolerant` would have stored them, the
  // values from position `from` on, which a caller wrote raw into this
  // column's own list. On a failure the list ends before the refused value.
  Status settle_appended(std::size_t from, std::optional<double> tol);

  // A column of `kind` holding `values` as `append_tolerant` would store
  // them, or the error of the first value it refuses. The list itself is
  // kept when every value is already exactly one of the kind, so a caller
  // that computed a whole list hands it over without a copy.
  static Result<SampleColumn> take_tolerant(ColumnKind kind, ValueList values,
                                            std::optional<double> tol = std::nullopt);
  // Append a typed value, which must be of the operation's kind (else
  // `Dtype` naming the value's kind). `push` requires the column's own kind.
  Status push_binary(const SampleValue& v) { return push_of(ColumnKind::Binary, v); }
  Status push_spin(const SampleValue& v) { return push_of(ColumnKind::Spin, v); }
  Status push_integer(const SampleValue& v) { return push_of(ColumnKind::Integer, v); }
  Status push_real(const SampleValue& v) { return push_of(ColumnKind::Real, v); }
  Status push(const SampleValue& v) { return push_of(kind_, v); }

  // The typed value at sample i. An index out of range, or a stored float
  // outside the kind's range, is an internal failure.
  SampleValue element_at(std::size_t i) const;
  std::vector<SampleValue> to_typed_values() const;

  // The whole column clamped into the target range and truncated toward
  // zero; NaN gives 0.
  std::vector<std::uint8_t> to_binary_values() const;
  std::vector<std::int8_t> to_spin_values() const;
  std::vector<std::int64_t> to_integer_values() const;
  std::vector<double> to_real_values() const { return {values().begin(), values().end()}; }

  // A column of the same kind holding only the value at i.
  SampleColumn single_at(std::size_t i) const;

  // Same kind, same length, pairwise equal floats (NaN equals nothing).
  friend bool operator==(const SampleColumn& a, const SampleColumn& b) {
    return a.kind_ == b.kind_ && a.values() == b.values();
  }

 private:
  Status push_of(ColumnKind required, const SampleValue& v);

  ColumnKind kind_ = ColumnKind::Real;
  static const ValueList& empty_list();
  static ValueList copy_with_room(const ValueList& values, std::size_t room);

  // The list, shared between copies.
  struct List {
    ValueList values;
    List() = default;
    explicit List(ValueList v) : values(std::move(v)) {}
    List(const List&) = delete;
    List& operator=(const List&) = delete;
  };
  // Null for a list never written (and after a move); shared only between
  // copies, each a reader until it writes.
  std::shared_ptr<List> values_;
};

// The range-checked float-to-integer reads behind `element_at`: nullopt when
// the float is NaN or outside the kind's range, so no cast is ever made out
// of range.
std::optional<SampleValue> typed_value(ColumnKind kind, double x);

}  // namespace ov
