// One result in the analysis cache: a tagged value of eight variants in a
// fixed order (the order is the variant code). The records are plain values;
// a result that came from Python is an opaque handle the binding layer
// implements, so the core never sees an interpreter object. Results are
// immutable once stored: the cache and the execution log share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/types.h"
#include "core/util/ordered_map.h"

namespace ov {

// Which branch an if-else pass took.
struct IfElseInfo {
  bool fulfilled_condition = false;
};

// The largest absolute coefficient of an objective; never negative.
struct MaxBias {
  double val = 0.0;
};

// Replaced variable name -> name of the variable that replaced it, in the
// order the replacements were made.
struct BinarySpinInfo {
  OrderedMap<std::string, std::string> map;
  Vtype old_vtype = Vtype::Spin;
  Vtype new_vtype = Vtype::Binary;
};

// Constraint key -> the minimum of its left-hand side.
struct MinConstraintValues {
  OrderedMap<std::string, double> vals;
};

// The names of the slack variables a pass created, in creation order.
using TextList = std::vector<std::string>;

// Integer variable name -> (binary variable name -> weight), and integer
// variable name -> offset (its lower bound). Both maps hold the same keys, in
// the order the integers were replaced; a variable of zero range holds an
// empty bit map.
struct IntegerToBinaryInfo {
  OrderedMap<std::string, OrderedMap<std::string, std::uint64_t>> varmap;
  OrderedMap<std::string, std::int64_t> offsetmap;
};

// An object a pass written in another language left as its result. The
// binding layer implements it; dropping the last handle releases the object
// by that layer's rules. Copies of a result share the one object.
class ForeignObject {
 public:
  virtual ~ForeignObject() = default;
};
using ForeignObjectRef = std::shared_ptr<const ForeignObject>;

enum class AnalysisResultKind : std::uint8_t {
  IfElseInfo,
  MaxBias,
  BinarySpinInfo,
  MinConstraintValues,
  ModelSpecs,
  TextList,
  IntegerToBinaryInfo,
  Foreign,
};

class AnalysisResult {
 public:
  using Value = std::variant<IfElseInfo, MaxBias, BinarySpinInfo, MinConstraintValues, ModelSpecs,
                             TextList, IntegerToBinaryInfo, ForeignObjectRef>;

  AnalysisResult(IfElseInfo v) : value_(std::move(v)) {}
  AnalysisResult(MaxBias v) : value_(std::move(v)) {}
  AnalysisResult(BinarySpinInfo v) : value_(std::move(v)) {}
  AnalysisResult(MinConstraintValues v) : value_(std::move(v)) {}
  AnalysisResult(ModelSpecs v) : value_(std::move(v)) {}
  AnalysisResult(TextList v) : value_(std::move(v)) {}
  AnalysisResult(IntegerToBinaryInfo v) : value_(std::move(v)) {}
  // A null handle is a broken invariant of the caller.
  AnalysisResult(ForeignObjectRef v);

  AnalysisResultKind kind() const { return static_cast<AnalysisResultKind>(value_.index()); }
  const Value& value() const { return value_; }
  // The record of type T, or null when the result is another variant.
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // A deep copy of the record; a foreign result shares its object.
  AnalysisResult clone() const { return *this; }

 private:
  Value value_;
};

// How the cache and the log hold results: shared and never changed.
using SharedResult = std::shared_ptr<const AnalysisResult>;

}  // namespace ov
