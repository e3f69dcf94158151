// `SerSolution` in layout version 1, the one layout solutions are written
// in: binary and spin values one bit each (column-major), integer and real
// values in two shared lists, the per-constraint and per-variable flags one
// bit each (sample-major) with their names. Feasibility is not stored; the
// reader derives it from the flags. The reader rejects a message whose
// per-sample lists disagree with its sample count or whose flag names
// repeat, so every decoded solution keeps the solution's invariants.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/solution/solution.h"
#include "error/result.h"

namespace ov {

struct SerSolution {
  std::uint64_t num_samples = 0;
  std::vector<std::string> variable_names;
  std::string sense;
  std::optional<std::string> timing;
  std::string sample_types;
  std::string bins;
  std::uint64_t n_bins = 0;
  std::string spins;
  std::uint64_t n_spins = 0;
  std::vector<std::int64_t> ints;
  // Its values from the large buffers: a solution of many samples decodes
  // and encodes through it.
  ValueList reals;
  std::vector<std::uint64_t> counts;
  std::vector<double> obj_values;
  std::vector<double> raw_energies;
  std::string constraints;
  std::uint64_t n_constraints = 0;
  std::string variable_bounds;
  std::uint64_t n_variable_bounds = 0;
  std::vector<std::string> constraint_names;
  std::vector<std::string> variable_bound_names;

  // Whether a message of `s` reads back: every column holds one value per
  // sample, and with columns so do the counts and each present list (the
  // reader refuses any other length; without columns it takes them as they
  // are); no flag list holds more than one flag per sample (a shorter one is
  // written padded with false). Otherwise `UnsupportedOperation` naming the
  // list and both lengths. The setters of a solution's lists take any
  // length, and flags outlive the removal of every column: what this refuses.
  static Status check_writable(const Solution& s);
  // `s` must pass `check_writable`; a flag list longer than the number of
  // samples is an internal failure.
  static SerSolution from_solution(const Solution& s);
  std::string encode_to_vec() const;
  static Result<Solution> decode_v1(std::string_view bytes);
};

namespace serializer_detail {

// Per-sample lists against the sample count, flag names unique, then the
// feasibility as the and of all flags; shared by both layouts.
Status finish_decoded_solution(Solution& s);

}  // namespace serializer_detail
}  // namespace ov
