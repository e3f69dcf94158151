// Writing and reading `SerTiming`, and the conversion between wall-clock
// times and seconds in doubles.
#include "serializer/versions/v0/timing.h"

#include <cmath>

#include "serializer/wire/reader.h"
#include "serializer/wire/writer.h"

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

std::string SerTiming::encode_to_vec() const {
  const std::size_t size = (start != 0.0 ? 9 : 0) + (end != 0.0 ? 9 : 0) + (qpu ? 9 : 0);
  wire::WireWriter w(size);
  if (start != 0.0) w.f64_field(1, start);
  if (end != 0.0) w.f64_field(2, end);
  if (qpu) w.f64_field(3, *qpu);
  return std::move(w).finish();
}

Result<Timing> SerTiming::decode(std::string_view bytes) {
  SerTiming m;
  wire::WireReader r(bytes);
  while (!r.at_end()) {
    wire::Key key{};
    if (!r.read_key(key)) return r.fail();
    bool ok = true;
    std::string_view field;
    switch (key.field) {
      case 1: field = "start"; ok = r.read_f64(key, m.start); break;
      case 2: field = "end"; ok = r.read_f64(key, m.end); break;
      case 3: {
        field = "qpu";
        double v = 0.0;
        ok = r.read_f64(key, v);
        if (ok) m.qpu = v;
        break;
      }
      default:
        if (!r.skip(key)) return r.fail();
        continue;
    }
    if (!ok) return r.fail_in("SerTiming", field);
  }
  OV_TRY(SystemTime start, from_seconds(m.start));
  OV_TRY(SystemTime end, from_seconds(m.end));
  return Timing{start, end, m.qpu};
}

}  // namespace ov
