// Timing text. The calendar date comes from the <chrono> civil calendar
// (days since the epoch to year, month, day); times before 1970 count
// backwards, since the day is the floor of the seconds.
#include "io/timing/timing_text.h"

#include <chrono>

#include "error/internal_failure.h"
#include "io/number_forms.h"

namespace ov::timing {
namespace {

// 0000-01-01T00:00:00Z and 10000-01-01T00:00:00Z in seconds since the epoch.
constexpr std::int64_t kFirstSecond = -62167219200;
constexpr std::int64_t kPastLastSecond = 253402300800;

void write_two(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

}  // namespace

void write_rfc3339(std::string& out, const SystemTime& time) {
  if (time.secs < kFirstSecond || time.secs >= kPastLastSecond) {
    fail("timestamp outside the years 0 to 9999 has no RFC 3339 form");
  }
  if (time.nanos >= 1'000'000'000) fail("nanoseconds of a timestamp not below one second");
  using namespace std::chrono;
  sys_seconds at{seconds{time.secs}};
  sys_days day = floor<days>(at);
  year_month_day date{day};
  hh_mm_ss<seconds> clock{at - day};

  int year = static_cast<int>(date.year());
  out += static_cast<char>('0' + year / 1000);
  out += static_cast<char>('0' + year / 100 % 10);
  write_two(out, static_cast<unsigned>(year % 100));
  out += '-';
  write_two(out, static_cast<unsigned>(date.month()));
  out += '-';
  write_two(out, static_cast<unsigned>(date.day()));
  out += 'T';
  write_two(out, static_cast<unsigned>(clock.hours().count()));
  out += ':';
  write_two(out, static_cast<unsigned>(clock.minutes().count()));
  out += ':';
  write_two(out, static_cast<unsigned>(clock.seconds().count()));
  if (time.nanos != 0) {
    char digits[9];
    std::uint32_t n = time.nanos;
    for (int i = 8; i >= 0; --i) {
      digits[i] = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    int last = 9;
    while (last > 1 && digits[last - 1] == '0') --last;
    out += '.';
    out.append(digits, static_cast<std::size_t>(last));
  }
  out += 'Z';
}

void fmt_timing(const Timing& timing, std::string& out) {
  out += "Timing(start=";
  write_rfc3339(out, timing.start);
  out += ", stop=";
  write_rfc3339(out, timing.end);
  out += ", qpu=";
  if (timing.qpu) {
    write_number(out, *timing.qpu);
  } else {
    out += "None";
  }
  out += ')';
}

}  // namespace ov::timing
