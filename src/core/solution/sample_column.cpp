// Sample columns: tolerant conversion on the way in, range-checked typed
// reads and clamping conversions on the way out. No float is ever cast to an
// integer type before its range is checked.
#include "core/solution/sample_column.h"

#include <algorithm>
#include <cmath>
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

// `exactly_of_kind` over a whole list, the kind chosen once. In range, a
// float converts to the integer it truncates to, and back exactly: it is
// whole when that gives it back, the same test as comparing it with its
// truncation.
bool all_exactly_of_kind(ColumnKind kind, std::span<const double> values) {
  switch (kind) {
    case ColumnKind::Binary:
      return std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0 || v == 1.0; });
    case ColumnKind::Spin:
      return std::all_of(values.begin(), values.end(), [](double v) { return v == -1.0 || v == 1.0; });
    case ColumnKind::Integer:
      return std::all_of(values.begin(), values.end(), [](double v) {
        return v >= -kTwo63 && v < kTwo63 && static_cast<double>(static_cast<std::int64_t>(v)) == v;
      });
    case ColumnKind::Real:
      break;
  }
  return std::all_of(values.begin(), values.end(), [kind](double v) { return exactly_of_kind(kind, v); });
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

const std::vector<double>& SampleColumn::empty_list() {
  static const std::vector<double> empty;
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
  if (kind_ == ColumnKind::Real) {
    std::vector<double>& out = mutable_values();
    out.insert(out.end(), values.begin(), values.end());
    return ok_status();
  }
  // A tolerance that `push_tolerant` refuses (NaN included) must fail on the
  // first value: no fast path then.
  const double t = tol.value_or(kDefaultTol);
  const bool fast = t >= 0.0 && t < 1.0;
  std::vector<double>& out = mutable_values();
  for (double v : values) {
    if (fast && exactly_of_kind(kind_, v)) {
      out.push_back(v + 0.0);  // -0.0 + 0.0 is +0.0, as rounding gives
    } else {
      OV_CHECK(push_tolerant(v, tol));
    }
  }
  return ok_status();
}

Result<SampleColumn> SampleColumn::take_tolerant(ColumnKind kind, std::vector<double> values,
                                                 std::optional<double> tol) {
  const double t = tol.value_or(kDefaultTol);
  bool exact = kind == ColumnKind::Real || (t >= 0.0 && t < 1.0);
  if (exact && kind != ColumnKind::Real) exact = all_exactly_of_kind(kind, values);
  if (exact) {
    if (kind != ColumnKind::Real) {
      for (double& v : values) v += 0.0;  // -0.0 + 0.0 is +0.0, as rounding gives
    }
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
