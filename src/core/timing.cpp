// Reading the wall clock and measuring the span of a timing. The clock is the
// real-time one, which can be set back, so a span is checked before it is
// computed rather than left to wrap around.
#include "core/timing.h"

#include <time.h>

namespace ov {
namespace {

constexpr std::uint32_t kNanosPerSec = 1'000'000'000;

}  // namespace

SystemTime Timing::now() {
  timespec ts{};
  // CLOCK_REALTIME cannot fail with a valid clock id and a valid pointer.
  clock_gettime(CLOCK_REALTIME, &ts);
  return SystemTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

Timing Timing::from_start(SystemTime start) { return Timing{start, now(), std::nullopt}; }

Result<Duration> Timing::total() const {
  if (end < start) return Error(ErrorKind::Internal, "second time provided was later than self");
  // Unsigned subtraction: the true difference of two int64 seconds with
  // end >= start always fits in uint64, even across the whole range.
  std::uint64_t secs = static_cast<std::uint64_t>(end.secs) - static_cast<std::uint64_t>(start.secs);
  std::uint32_t nanos;
  if (end.nanos >= start.nanos) {
    nanos = end.nanos - start.nanos;
  } else {
    --secs;  // end > start here, so secs was at least 1
    nanos = end.nanos + kNanosPerSec - start.nanos;
  }
  return Duration{secs, nanos};
}

}  // namespace ov
