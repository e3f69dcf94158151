// Exceptions the Python-facing code raises directly, outside the core's
// `Error` kinds: builtin classes (and the module's root class) with a fixed
// text, a text formatted where the failure is found, or no argument. Each is
// a lazy `PythonError`: no Python object exists until it is raised or read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "python/binding/python_error.h"

namespace ov::py::fixed {

// ValueError
PythonError qpu_time_negative();                       // "QPU time must not be negative."
PythonError vtypes_count_mismatch();                   // "The number of variables does not match …"
PythonError samples_different_lengths();               // "samples have different lengths."
PythonError counts_length_mismatch();                  // "counts length does not match …"
PythonError energies_length_mismatch();
PythonError obj_values_length_mismatch();
PythonError constraints_length_mismatch();
PythonError variables_bounds_length_mismatch(std::size_t index);
PythonError max_line_len_too_small(long long actual);
PythonError max_col_len_too_small(long long actual);
PythonError max_lines_too_small(long long actual);
PythonError max_var_name_len_too_small(long long actual);
PythonError negative_index(long long index);           // "Expected a non-negative number, received: {}"
// Built by the rich comparison of `PyTranslationTarget` for an operator code
// above 5 and dropped; never raised.
PythonError invalid_comparison_operator();

// IndexError
PythonError index_out_of_bounds(std::size_t index);    // "Index {} out of bounds"
PythonError sample_index_out_of_bounds(std::size_t index, std::size_t samples);
PythonError sample_pair_out_of_bounds(std::size_t i, std::size_t j, std::size_t samples,
                                      std::size_t sample_len);

// TypeError
PythonError unsupported_indexing_type();               // "unsupported type for indexing"
PythonError filter_not_callable();                     // "The parameter 'f' must be a callable"
PythonError condition_not_callable();                  // "The parameter 'condition' must be a callable"

// RuntimeError
PythonError timing_not_computable(std::string_view reason);
PythonError dict_changed_size();                       // "dictionary changed size during iteration"
PythonError dict_keys_changed();                       // "dictionary keys changed during iteration"

// NotImplementedError
PythonError run_not_implemented();                     // "'run' method is not implemented."
PythonError name_not_implemented();                    // "'name' property is not implemented."
PythonError backwards_not_implemented();               // "'backwards' method is not implemented."
PythonError cannot_delete_item();                      // "can't delete item"

// PyOrvoModelError
PythonError modulo_not_supported();                    // "the 'modulo' parameter is not supported."
PythonError constraint_from_two_numbers();             // "cannot create a constraint from two numerical values."
PythonError unbounded_instantiated();                  // "Unbounded cannot be instantiated directly. …"
PythonError variables_compared_with_eq();              // "cannot use '__eq__' on two PyVariables directly. …"

// OverflowError without arguments: a length above the largest signed word.
PythonError length_too_large();

}  // namespace ov::py::fixed
