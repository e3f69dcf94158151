/*
 * Builds each lazy `PythonError` the binding raises outside the core's `Error` kinds. Each one
 * pairs a class accessor (a builtin such as `value_error`, or the module's root class through
 * `root`) with its text. Fixed texts go through `with_static`; texts that embed a number or a
 * reason are formatted here and passed to `with_text`; `length_too_large` carries no argument.
 */
#include "python/binding/fixed_errors.h"

#include <string>

#include "python/binding/exceptions.h"

namespace ov::py::fixed {
namespace {

// Passes the accessor rather than the class object, so the root class is looked up (and created on
// first use) only when the error is raised or read. Every caller in this file passes a string
// literal.
PythonError root(std::string_view text) {
  return PythonError::with_static(exception_accessor<ExcId::PyOrvoModelError>, text);
}

}  // namespace

PythonError qpu_time_negative() {
  return PythonError::with_static(value_error, "QPU time must not be negative.");
}
PythonError vtypes_count_mismatch() {
  return PythonError::with_static(
      value_error, "The number of variables does not match the number of variable types.");
}
PythonError samples_different_lengths() {
  return PythonError::with_static(value_error, "samples have different lengths.");
}
PythonError counts_length_mismatch() {
  return PythonError::with_static(value_error, "counts length does not match number of samples.");
}
PythonError energies_length_mismatch() {
  return PythonError::with_static(value_error, "energies length does not match number of samples.");
}
PythonError obj_values_length_mismatch() {
  return PythonError::with_static(value_error, "obj_values length does not match number of samples.");
}
PythonError constraints_length_mismatch() {
  return PythonError::with_static(value_error, "constraints length does not match number of samples.");
}
PythonError variables_bounds_length_mismatch(std::size_t index) {
  // For index 2 the text is "variables_bounds at index '2' length does not match number of
  // samples."
  return PythonError::with_text(value_error, "variables_bounds at index '" + std::to_string(index) +
                                                 "' length does not match number of samples.");
}
// `actual` is signed, so a negative argument shows its sign, e.g. -3 gives "…actual value: -3".
PythonError max_line_len_too_small(long long actual) {
  return PythonError::with_text(
      value_error, "`max_line_len needs` to be at least 5; actual value: " + std::to_string(actual));
}
PythonError max_col_len_too_small(long long actual) {
  return PythonError::with_text(
      value_error, "`max_col_len` needs to be at least 1; actual value: " + std::to_string(actual));
}
PythonError max_lines_too_small(long long actual) {
  return PythonError::with_text(
      value_error, "`max_lines` needs to be at least 1; actual value: " + std::to_string(actual));
}
PythonError max_var_name_len_too_small(long long actual) {
  return PythonError::with_text(value_error,
                                "`max_var_name_len` needs to be at least 1; actual value: " +
                                    std::to_string(actual));
}
// For -4 the text ends "received: -4".
PythonError negative_index(long long index) {
  return PythonError::with_text(value_error,
                                "Expected a non-negative number, received: " + std::to_string(index));
}
PythonError invalid_comparison_operator() {
  return PythonError::with_static(value_error, "invalid comparison operator");
}

PythonError index_out_of_bounds(std::size_t index) {
  return PythonError::with_text(index_error, "Index " + std::to_string(index) + " out of bounds");
}
PythonError sample_index_out_of_bounds(std::size_t index, std::size_t samples) {
  // For index 9 and 4 samples: "index '9' out of bounds for '4' num samples".
  return PythonError::with_text(index_error, "index '" + std::to_string(index) +
                                                 "' out of bounds for '" + std::to_string(samples) +
                                                 "' num samples");
}
PythonError sample_pair_out_of_bounds(std::size_t i, std::size_t j, std::size_t samples,
                                      std::size_t sample_len) {
  // For i=3, j=7, 2 samples of length 5: "index '(3, 7)' out of bounds for '(2, 5)' (num samples,
  // sample len)".
  return PythonError::with_text(
      index_error, "index '(" + std::to_string(i) + ", " + std::to_string(j) +
                       ")' out of bounds for '(" + std::to_string(samples) + ", " +
                       std::to_string(sample_len) + ")' (num samples, sample len)");
}

PythonError unsupported_indexing_type() {
  return PythonError::with_static(type_error, "unsupported type for indexing");
}
PythonError filter_not_callable() {
  return PythonError::with_static(type_error, "The parameter 'f' must be a callable");
}
PythonError condition_not_callable() {
  return PythonError::with_static(type_error, "The parameter 'condition' must be a callable");
}

PythonError timing_not_computable(std::string_view reason) {
  // `reason` is copied into a `std::string` because a string literal cannot be joined to a
  // `string_view` with `+`.
  return PythonError::with_text(
      runtime_error,
      "Solution timing could not be computed correctly. Reason: " + std::string(reason));
}
// CPython's own texts for a dict changed while it is iterated.
PythonError dict_changed_size() {
  return PythonError::with_static(runtime_error, "dictionary changed size during iteration");
}
PythonError dict_keys_changed() {
  return PythonError::with_static(runtime_error, "dictionary keys changed during iteration");
}

PythonError run_not_implemented() {
  return PythonError::with_static(not_implemented_error, "'run' method is not implemented.");
}
PythonError name_not_implemented() {
  return PythonError::with_static(not_implemented_error, "'name' property is not implemented.");
}
PythonError backwards_not_implemented() {
  return PythonError::with_static(not_implemented_error, "'backwards' method is not implemented.");
}
PythonError cannot_delete_item() {
  return PythonError::with_static(not_implemented_error, "can't delete item");
}

// These four are raised as the module's root class, not as a builtin, so Python handlers for
// `PyOrvoModelError` catch them.
PythonError modulo_not_supported() { return root("the 'modulo' parameter is not supported."); }
PythonError constraint_from_two_numbers() {
  return root("cannot create a constraint from two numerical values.");
}
PythonError unbounded_instantiated() {
  return root("Unbounded cannot be instantiated directly. Use the `Unbounded` type.");
}
PythonError variables_compared_with_eq() {
  return root("cannot use '__eq__' on two PyVariables directly. Use '.is_equal'");
}

// No text at all: the exception's args are empty.
PythonError length_too_large() { return PythonError::without_args(overflow_error); }

}  // namespace ov::py::fixed
