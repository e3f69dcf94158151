// The text of a timing: start and stop as RFC 3339 timestamps in UTC with
// the fraction of a second only when there is one, and the optional QPU time.
#pragma once

#include <string>

#include "core/timing.h"

namespace ov::timing {

// "Timing(start=2024-05-01T12:00:00Z, stop=2024-05-01T12:00:01.5Z, qpu=None)".
// A time outside the years 0 to 9999 has no RFC 3339 form and is an internal
// failure; the clock never produces one.
void fmt_timing(const Timing& timing, std::string& out);

// One time in the RFC 3339 form above.
void write_rfc3339(std::string& out, const SystemTime& time);

}  // namespace ov::timing
