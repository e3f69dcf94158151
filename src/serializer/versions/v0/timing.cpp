// Writing and reading `SerTiming`, and the conversion between wall-clock
// times and seconds in doubles.
#include "serializer/versions/v0/timing.h"

#include <cmath>

#include "serializer/wire/fields.h"

namespace ov {
namespace {

// 9999-12-31T23:59:59Z: the last second an RFC 3339 timestamp can show.
constexpr std::int64_t kLastTextSecond = 253402300799;

double to_seconds(const SystemTime& t) {
  if (t.secs < 0) fail("time lies before the Unix epoch");
  return static_cast<double>(t.secs) + static_cast<double>(t.nanos) / 1e9;
}

Result<SystemTime> from_seconds(double x) {
  // 2^64: the first value the seconds of a duration cannot hold.
  if (!(x >= 0.0) || !(x < 18446744073709551616.0)) fail_input("stored time is negative, not finite or too large");
  double whole = std::trunc(x);
  auto secs = static_cast<std::uint64_t>(whole);
  // Ties to even under the default rounding mode.
  double nanos = std::nearbyint((x - whole) * 1e9);
  auto n = static_cast<std::uint32_t>(nanos);
  if (n >= 1000000000u) {
    n -= 1000000000u;
    ++secs;
  }
  if (secs > static_cast<std::uint64_t>(INT64_MAX)) fail_input("stored time overflows the time type");
  if (secs > static_cast<std::uint64_t>(kLastTextSecond)) {
    return wire::decoding_error("stored time lies beyond the year 9999");
  }
  return SystemTime{static_cast<std::int64_t>(secs), n};
}

}  // namespace

SerTiming SerTiming::from_timing(const Timing& t) { return SerTiming{to_seconds(t.start), to_seconds(t.end), t.qpu}; }

namespace {

constexpr auto kTimingFields = std::tuple{wire::fixed64<SerTiming>(1, "start", &SerTiming::start),
                                          wire::fixed64<SerTiming>(2, "end", &SerTiming::end),
                                          wire::fixed64<SerTiming>(3, "qpu", &SerTiming::qpu)};

}  // namespace

std::string SerTiming::encode_to_vec() const { return wire::encode_message(kTimingFields, *this); }

Result<Timing> SerTiming::decode(std::string_view bytes) {
  SerTiming m;
  OV_CHECK(wire::read_message(bytes, "SerTiming", kTimingFields, m));
  OV_TRY(SystemTime start, from_seconds(m.start));
  OV_TRY(SystemTime end, from_seconds(m.end));
  return Timing{start, end, m.qpu};
}

}  // namespace ov
