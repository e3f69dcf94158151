// Sample columns: tolerant conversion on the way in, range-checked typed
// reads and clamping conversions on the way out. No float is ever cast to an
// integer type before its range is checked.
#include "core/solution/sample_column.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>


namespace ov {
namespace {

constexpr double kDefaultTol = 1e-6;
constexpr double kEpsilon = 0x1p-52;
constexpr double kTwo63 = 9223372036854775808.0;

bool kind_holds(ColumnKind kind, double r) {
  switch (kind) {
    case ColumnKind::Binary:
      return r == 0.0 || r == 1.0;
    case ColumnKind::Spin:
      return r == -1.0 || r == 1.0;
    case ColumnKind::Integer:
      return r >= -kTwo63 && r < kTwo63;
    case ColumnKind::Real:
      return true;
  }
  return false;
}

// Already exactly a value of the kind, so that the tolerant conversion would
// store it unchanged (up to the sign of a zero).
bool exactly_of_kind(ColumnKind kind, double v) {
  switch (kind) {
    case ColumnKind::Binary: return v == 0.0 || v == 1.0;
    case ColumnKind::Spin: return v == -1.0 || v == 1.0;
    default: return kind_holds(kind, v) && v == std::trunc(v);
  }
}

// Every value a whole number that an integer column holds. In range, a
// float converts to the integer it truncates to, and back exactly: it is
// whole when that gives it back, the same test as `exactly_of_kind`'s.
bool all_integers(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) {
    return v >= -kTwo63 && v < kTwo63 && static_cast<double>(static_cast<std::int64_t>(v)) == v;
  });
}

// The value `i` places of `stride` bytes past `first`.
double value_at(const char* first, std::ptrdiff_t stride, std::size_t i) {
  double v;
  std::memcpy(&v, first + static_cast<std::ptrdiff_t>(i) * stride, sizeof v);
  return v;
}

constexpr std::uint64_t kOneBits = 0x3FF0000000000000ull;  // 1.0

// Copies `count` values read `stride` bytes apart into `out` and tells
// whether every one is exactly a value of the kind, each stored as the
// tolerant conversion would store it (`out` may be the source itself, read
// and written in step). Binary and spin values are tested on their bits,
// without a branch per value: random 0s and 1s would mispredict every
// other one.
bool copy_exact(ColumnKind kind, const char* first, std::ptrdiff_t stride, std::size_t count, double* out) {
  std::uint64_t bad = 0;
  switch (kind) {
    case ColumnKind::Binary:
      for (std::size_t i = 0; i < count; ++i) {
        const auto b = std::bit_cast<std::uint64_t>(value_at(first, stride, i));
        const std::uint64_t nonzero = (b << 1) != 0;  // the sign bit shifted out: +-0.0 is zero
        bad |= nonzero & static_cast<std::uint64_t>(b != kOneBits);
        out[i] = std::bit_cast<double>(b & (0 - nonzero));  // -0.0 stored as +0.0
      }
      return bad == 0;
    case ColumnKind::Spin:
      for (std::size_t i = 0; i < count; ++i) {
        const double v = value_at(first, stride, i);
        bad |= (std::bit_cast<std::uint64_t>(v) << 1) ^ (kOneBits << 1);
        out[i] = v;
      }
      return bad == 0;
    case ColumnKind::Integer:
      for (std::size_t i = 0; i < count; ++i) out[i] = value_at(first, stride, i) + 0.0;  // -0.0 as +0.0
      return all_integers(std::span<const double>(out, count));
    case ColumnKind::Real:
      for (std::size_t i = 0; i < count; ++i) out[i] = value_at(first, stride, i);
      return true;
  }
  return false;
}

}  // namespace

std::optional<SampleValue> typed_value(ColumnKind kind, double x) {
  // Every comparison fails for NaN, so NaN takes the nullopt path.
  switch (kind) {
    case ColumnKind::Binary:
      if (x > -1.0 && x < 256.0) return SampleValue::binary(static_cast<std::uint8_t>(x));
      return std::nullopt;
    case ColumnKind::Spin:
      if (x > -129.0 && x < 128.0) return SampleValue::spin(static_cast<std::int8_t>(x));
      return std::nullopt;
    case ColumnKind::Integer:
      if (x >= -kTwo63 && x < kTwo63) return SampleValue::integer(static_cast<std::int64_t>(x));
      return std::nullopt;
    case ColumnKind::Real:
      return SampleValue::real(x);
  }
  return std::nullopt;
}

void SampleColumn::reserve_together(std::span<SampleColumn* const> columns, std::size_t extra) {
  const auto fresh = static_cast<std::size_t>(
      std::count_if(columns.begin(), columns.end(), [](const SampleColumn* c) { return c->empty(); }));
  const BufferBlock::Handle block = BufferBlock::for_buffers(fresh, extra * sizeof(double));
  for (SampleColumn* c : columns) {
    ValueList& list = c->mutable_values(c->size() + extra);
    if (list.empty() && block.get() != nullptr) {
      ValueList taken{BufferAllocator<double>(block)};
      taken.reserve(extra);
      list = std::move(taken);
    } else {
      list.reserve(list.size() + extra);
    }
  }
}

ValueList SampleColumn::copy_with_room(const ValueList& values, std::size_t room) {
  ValueList copy;
  copy.reserve(std::max(room, values.size()));
  copy.assign(values.begin(), values.end());
  return copy;
}

const ValueList& SampleColumn::empty_list() {
  static const ValueList empty;
  return empty;
}

Status SampleColumn::push_tolerant(double value, std::optional<double> tol) {
  if (kind_ == ColumnKind::Real) {
    mutable_values().push_back(value);
    return ok_status();
  }
  double t = tol.value_or(kDefaultTol);
  // Written so that a NaN tol passes here and fails the finiteness test below.
  if (t < 0.0 || t >= 1.0) return Error(ErrorKind::Internal, "tol must be in [0.0, 1.0).");
  if (!std::isfinite(t) || !std::isfinite(value)) return Error(ErrorKind::SampleIncompatibleVtype);
  double r = std::round(value);
  if (!(std::fabs(value - r) <= t + std::max(std::fabs(value), 1.0) * kEpsilon) ||
      !kind_holds(kind_, r)) {
    return Error(ErrorKind::SampleIncompatibleVtype);
  }
  mutable_values().push_back(r + 0.0);  // -0.0 + 0.0 is +0.0
  return ok_status();
}

Status SampleColumn::append_tolerant(std::span<const double> values, std::optional<double> tol) {
  return append_tolerant(reinterpret_cast<const char*>(values.data()), sizeof(double), values.size(), tol);
}

Status SampleColumn::append_tolerant(const char* first, std::ptrdiff_t stride, std::size_t count,
                                     std::optional<double> tol) {
  ValueList& out = mutable_values();
  const std::size_t from = out.size();
  if (kind_ == ColumnKind::Real) {
    out.resize(from + count);
    (void)copy_exact(kind_, first, stride, count, out.data() + from);
    return ok_status();
  }
  // A tolerance that `push_tolerant` refuses (NaN included) must fail on the
  // first value: no fast path then.
  const bool fast = tolerance_valid(tol);
  // Values that are all exact already are copied and tested in one pass: a
  // test, a call and a push per value cost several times the copy
  // (solution_bench, the from_arrays shapes). Otherwise the copy is taken
  // back and the values go one by one.
  if (fast) {
    out.resize(from + count);
    if (copy_exact(kind_, first, stride, count, out.data() + from)) return ok_status();
    out.resize(from);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const double v = value_at(first, stride, i);
    if (fast && exactly_of_kind(kind_, v)) {
      out.push_back(v + 0.0);  // -0.0 + 0.0 is +0.0, as rounding gives
    } else {
      OV_CHECK(push_tolerant(v, tol));
    }
  }
  return ok_status();
}

bool SampleColumn::tolerance_valid(std::optional<double> tol) {
  const double t = tol.value_or(kDefaultTol);
  return t >= 0.0 && t < 1.0;
}

Status SampleColumn::settle_appended(std::size_t from, std::optional<double> tol) {
  ValueList& out = mutable_values();
  if (from > out.size()) fail_index(out.size(), from);
  if (kind_ == ColumnKind::Real) return ok_status();
  const std::size_t count = out.size() - from;
  // As in `take_tolerant`: adding 0.0 changes no value's fate, so after a
  // test that fails the values are still the caller's.
  if (tolerance_valid(tol) &&
      copy_exact(kind_, reinterpret_cast<const char*>(out.data() + from), sizeof(double), count, out.data() + from)) {
    return ok_status();
  }
  const std::vector<double> raw(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
  out.resize(from);
  return append_tolerant(raw, tol);
}

Result<SampleColumn> SampleColumn::take_tolerant(ColumnKind kind, ValueList values,
                                                 std::optional<double> tol) {
  // Settled in place; adding 0.0 changes no value's fate in the tolerant
  // conversion, so after a test that fails the values are still the caller's.
  if (kind == ColumnKind::Real ||
      (tolerance_valid(tol) &&
       copy_exact(kind, reinterpret_cast<const char*>(values.data()), sizeof(double), values.size(), values.data()))) {
    return SampleColumn(kind, std::move(values));
  }
  SampleColumn column(kind);
  column.mutable_values().reserve(values.size());
  OV_CHECK(column.append_tolerant(values, tol));
  return column;
}

Status SampleColumn::push_of(ColumnKind required, const SampleValue& v) {
  if (v.kind() != required) return Error(ErrorKind::Dtype, std::string(kind_name(v.kind())));
  mutable_values().push_back(v.as_f64());
  return ok_status();
}

SampleValue SampleColumn::element_at(std::size_t i) const {
  if (i >= values().size()) fail_index(values().size(), i);
  auto v = typed_value(kind_, values()[i]);
  if (!v) fail_missing_value();
  return *v;
}

std::vector<SampleValue> SampleColumn::to_typed_values() const {
  std::vector<SampleValue> out;
  out.reserve(values().size());
  for (std::size_t i = 0; i < values().size(); ++i) out.push_back(element_at(i));
  return out;
}

std::vector<std::uint8_t> SampleColumn::to_binary_values() const {
  std::vector<std::uint8_t> out;
  out.reserve(values().size());
  for (double x : values()) {
    out.push_back(std::isnan(x) ? 0 : static_cast<std::uint8_t>(std::clamp(x, 0.0, 255.0)));
  }
  return out;
}

std::vector<std::int8_t> SampleColumn::to_spin_values() const {
  std::vector<std::int8_t> out;
  out.reserve(values().size());
  for (double x : values()) {
    out.push_back(std::isnan(x) ? 0 : static_cast<std::int8_t>(std::clamp(x, -128.0, 127.0)));
  }
  return out;
}

std::vector<std::int64_t> SampleColumn::to_integer_values() const {
  std::vector<std::int64_t> out;
  out.reserve(values().size());
  for (double x : values()) {
    std::int64_t v;
    if (std::isnan(x)) {
      v = 0;
    } else if (x >= kTwo63) {
      v = std::numeric_limits<std::int64_t>::max();
    } else if (x < -kTwo63) {
      v = std::numeric_limits<std::int64_t>::min();
    } else {
      v = static_cast<std::int64_t>(x);
    }
    out.push_back(v);
  }
  return out;
}

SampleColumn SampleColumn::single_at(std::size_t i) const {
  if (i >= values().size()) fail_index(values().size(), i);
  return SampleColumn(kind_, {values()[i]});
}

}  // namespace ov
