// `SerTiming`: start and end of a solve as seconds since the Unix epoch in
// doubles, and the optional QPU time with explicit presence. Decoding accepts
// only times that the timing's RFC 3339 text can show (years up to 9999).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/timing.h"
#include "error/result.h"

namespace ov {

struct SerTiming {
  double start = 0.0;
  double end = 0.0;
  std::optional<double> qpu;

  // A time before the epoch is an internal failure.
  static SerTiming from_timing(const Timing& t);
  std::string encode_to_vec() const;
  static Result<Timing> decode(std::string_view bytes);
};

}  // namespace ov
