// Shared by the fuzz targets of the readers. A reader may end a malformed
// input with an `Error` or, where the format says so, an internal failure;
// both are clean outcomes. Anything else (a crash, a sanitizer report, an
// escaping exception of another type) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/solution/solution.h"
#include "error/internal_failure.h"
#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v0/timing.h"
#include "serializer/versions/v1/solution.h"

namespace ov::fuzz {

inline std::string_view as_view(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Internal failures report through a hook; keep the fuzzer's output quiet.
inline void quiet_failures() {
  static const bool installed = [] {
    install_failure_hook([](const FailureInfo&) {});
    return true;
  }();
  (void)installed;
}

// Whatever a reader accepts must encode, and read back.
[[noreturn]] inline void finding(const char* what) {
  __builtin_printf("%s\n", what);
  __builtin_trap();
}

inline void reencode(const Environment& env) {
  // The writer lists every unused id below the highest one; far-apart ids
  // are valid but would only measure memory.
  for (const auto& e : env.variables()) {
    if (e.key > (1u << 20)) return;
  }
  std::string bytes = SerEnvironment::from_environment(env).encode_to_vec();
  auto again = SerEnvironment::decode_v0(bytes);
  if (!again.ok() || again->size() != env.size()) finding("environment does not read back");
}

inline void reencode(const Timing& t) {
  auto again = SerTiming::decode(SerTiming::from_timing(t).encode_to_vec());
  if (!again.ok()) finding("timing does not read back");
}

inline void reencode(const Solution& s) {
  auto again = SerSolution::decode_v1(SerSolution::from_solution(s).encode_to_vec());
  if (!again.ok() || again->num_samples() != s.num_samples() || again->samples.size() != s.samples.size()) {
    finding("solution does not read back");
  }
}

template <class F>
void run_reader(F&& body) {
  quiet_failures();
  try {
    body();
  } catch (const InternalFailure&) {
  }
}

}  // namespace ov::fuzz
