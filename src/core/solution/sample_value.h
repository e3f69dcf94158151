// One typed value of a sample, and the column kinds it comes in. A value's
// kind fixes its range (binary 0/1 as u8, spin -1/1 as i8, integer as i64,
// real as f64) and its text; the codes 0 to 3 are the kinds' public numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ov {

enum class ColumnKind : std::uint8_t { Binary, Spin, Integer, Real };

// "binary", "spin", "integer", "real": the payload of `Dtype` errors.
std::string_view kind_name(ColumnKind kind);

class SampleValue {
 public:
  static SampleValue binary(std::uint8_t v) { return SampleValue(ColumnKind::Binary, v, 0.0); }
  static SampleValue spin(std::int8_t v) { return SampleValue(ColumnKind::Spin, v, 0.0); }
  static SampleValue integer(std::int64_t v) { return SampleValue(ColumnKind::Integer, v, 0.0); }
  static SampleValue real(double v) { return SampleValue(ColumnKind::Real, 0, v); }

  ColumnKind kind() const { return kind_; }
  // The integer of the three integral kinds; 0 for `Real`.
  std::int64_t integer_value() const { return int_; }
  // The number as a float; a 64-bit integer rounds to the nearest float.
  double as_f64() const {
    return kind_ == ColumnKind::Real ? real_ : static_cast<double>(int_);
  }

  // Integral kinds as decimal integers; `Real` as the float text with ".0"
  // appended when that text has no '.' ("2.0", "NaN.0", "inf.0").
  void write(std::string& out) const;
  std::string text() const;

  // Same kind and same number (float equality for `Real`).
  friend bool operator==(const SampleValue& a, const SampleValue& b) {
    return a.kind_ == b.kind_ && a.int_ == b.int_ && a.real_ == b.real_;
  }

 private:
  SampleValue(ColumnKind kind, std::int64_t i, double r) : kind_(kind), int_(i), real_(r) {}
  ColumnKind kind_;
  std::int64_t int_;
  double real_;
};

}  // namespace ov
