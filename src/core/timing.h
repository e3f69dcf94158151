// When a piece of work ran: wall-clock start and end and an optional QPU time.
// The wall clock is the real-time clock, so an end may precede its start when
// the clock was set back; `total` reports that instead of wrapping.
#pragma once

#include <cstdint>
#include <optional>

#include "error/result.h"

namespace ov {

// A wall-clock reading: seconds and nanoseconds (below 10^9) since the Unix epoch.
struct SystemTime {
  std::int64_t secs = 0;
  std::uint32_t nanos = 0;
  friend constexpr auto operator<=>(const SystemTime&, const SystemTime&) = default;
};

// A non-negative span of time.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  double as_secs_f64() const { return static_cast<double>(secs) + nanos / 1e9; }
  friend constexpr bool operator==(const Duration&, const Duration&) = default;
};

struct Timing {
  SystemTime start;
  SystemTime end;
  std::optional<double> qpu;

  static SystemTime now();
  // Started at `start`, ends now, no QPU time.
  static Timing from_start(SystemTime start);
  // end - start; `Internal` when the end lies before the start.
  Result<Duration> total() const;
  // QPU times compare as floats: absent only equals absent.
  friend bool operator==(const Timing&, const Timing&) = default;
};

}  // namespace ov
