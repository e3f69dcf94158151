// What the tests of a kernel family share: one case per instruction set,
// named by the set and by the form that runs on it, so the test log lists
// every form and set a run covered; a set this processor cannot run is
// skipped by the test that meets it, with the reason.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "core/simd/isa.h"

namespace ov::simd {

// Test parameters print as the set's name.
inline void PrintTo(Isa isa, std::ostream* os) { *os << to_text(isa); }

// "avx2", or "avx2_runs_baseline" where the family has no form of its own
// for the set.
inline std::string isa_case_name(Isa isa, std::string_view form) {
  std::string name(to_text(isa));
  if (form != to_text(isa)) name.append("_runs_").append(form);
  return name;
}

// Why a case of `isa` did not run here.
inline std::string not_run_here(Isa isa) {
  return "this processor does not run the " + std::string(to_text(isa)) + " kernels";
}

// Puts the set and its form in the test's record (the XML report).
inline void record_isa(Isa isa, std::string_view form) {
  ::testing::Test::RecordProperty("isa", std::string(to_text(isa)));
  ::testing::Test::RecordProperty("form", std::string(form));
}

}  // namespace ov::simd

// In a test body: skips the test when this processor cannot run `isa`, and
// otherwise records the set and the `form` that runs on it.
#define OV_SKIP_UNLESS_RUNS(isa, form)                                                      \
  do {                                                                                      \
    if (!::ov::simd::cpu_runs(isa)) GTEST_SKIP() << ::ov::simd::not_run_here(isa);          \
    ::ov::simd::record_isa(isa, form);                                                      \
  } while (false)
