// Texts of model specifications and timings: absent against empty sets,
// member order by code, RFC 3339 times with and without fractions, before
// the epoch and at the ends of the four-digit years.
#include "io/specs_text.h"
#include "io/timing/timing_text.h"

#include <gtest/gtest.h>

#include "error/internal_failure.h"

namespace ov {
namespace {

std::string specs_text(const ModelSpecs& specs) {
  std::string out;
  specs::fmt_model_specs(specs, out);
  return out;
}

// Empty options print every property as None. An empty constraint set prints nothing after
// "constraints=", which is how present-but-empty differs from absent.
TEST(SpecsText, AbsentEmptyAndFullProperties) {
  EXPECT_EQ(specs_text({}),
            "ModelSpecs(sense=None, vtype=None, constraints=None, max_degree=None, "
            "max_constraint_degree=None, max_num_variables=None)");
  ModelSpecs s;
  s.sense = Sense::Max;
  // The types are given as Integer then Binary but printed as Binary | Integer, because the
  // members follow code order, not input order.
  const Vtype vtypes[] = {Vtype::Integer, Vtype::Binary};
  s.vtypes = VtypeSet::from_vtypes(vtypes);
  s.constraints = CtypeSet{};
  s.max_degree = 2;
  s.max_constraint_degree = 1;
  s.max_num_variables = 40;
  EXPECT_EQ(specs_text(s),
            "ModelSpecs(sense=Maximize, vtype=Binary | Integer, constraints=, max_degree=2, "
            "max_constraint_degree=1, max_num_variables=40)");
  // The same order rule holds for constraint types: GreaterEqual is given first but Unconstrained
  // prints first.
  const Ctype ctypes[] = {Ctype::GreaterEqual, Ctype::Unconstrained};
  s.constraints = CtypeSet::from_ctypes(ctypes);
  s.vtypes = VtypeSet{0x1F};
  EXPECT_EQ(specs_text(s),
            "ModelSpecs(sense=Maximize, vtype=Binary | InvertedBinary | Spin | Integer | Real, "
            "constraints=Unconstrained | GreaterEqual, max_degree=2, max_constraint_degree=1, "
            "max_num_variables=40)");
}

// Writes one UTC time from whole seconds since the epoch and a nanosecond part.
std::string time_text(std::int64_t secs, std::uint32_t nanos) {
  std::string out;
  timing::write_rfc3339(out, SystemTime{secs, nanos});
  return out;
}

TEST(TimingText, Rfc3339InUtc) {
  struct Case {
    std::int64_t secs;
    std::uint32_t nanos;
    const char* text;
  };
  // Trailing zeros of the fraction are dropped, so 500000000 ns gives ".5" and 120000 ns gives
  // ".00012", and a zero fraction prints no point. 1969 has 365 days, so -86400 × 365 is the start
  // of 1969, and one second earlier is the end of 1968, with the nanoseconds added forward.
  const Case cases[] = {
      {1714564800, 0, "2024-05-01T12:00:00Z"},
      {1714564801, 500000000, "2024-05-01T12:00:01.5Z"},
      {0, 120000, "1970-01-01T00:00:00.00012Z"},
      {0, 123456789, "1970-01-01T00:00:00.123456789Z"},
      {-1, 0, "1969-12-31T23:59:59Z"},
      {-86400 * 365 - 1, 999999999, "1968-12-31T23:59:59.999999999Z"},
      {951782400, 0, "2000-02-29T00:00:00Z"},
      {-62167219200, 0, "0000-01-01T00:00:00Z"},
      {253402300799, 0, "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(time_text(c.secs, c.nanos), c.text) << c.secs;
  // One second before year 0000 or after year 9999 throws, as does the int64 minimum.
  EXPECT_THROW(time_text(-62167219201, 0), InternalFailure);
  EXPECT_THROW(time_text(253402300800, 0), InternalFailure);
  EXPECT_THROW(time_text(std::numeric_limits<std::int64_t>::min(), 0), InternalFailure);
}

// The output is cleared between calls so that each check sees one call's text. qpu prints in the
// plain number form, so 2.0 gives "2".
TEST(TimingText, StartStopAndQpu) {
  Timing t{SystemTime{1714564800, 0}, SystemTime{1714564801, 500000000}, std::nullopt};
  std::string out;
  timing::fmt_timing(t, out);
  EXPECT_EQ(out, "Timing(start=2024-05-01T12:00:00Z, stop=2024-05-01T12:00:01.5Z, qpu=None)");
  t.qpu = 0.25;
  out.clear();
  timing::fmt_timing(t, out);
  EXPECT_EQ(out, "Timing(start=2024-05-01T12:00:00Z, stop=2024-05-01T12:00:01.5Z, qpu=0.25)");
  t.qpu = 2.0;
  out.clear();
  timing::fmt_timing(t, out);
  EXPECT_EQ(out, "Timing(start=2024-05-01T12:00:00Z, stop=2024-05-01T12:00:01.5Z, qpu=2)");
}

}  // namespace
}  // namespace ov
