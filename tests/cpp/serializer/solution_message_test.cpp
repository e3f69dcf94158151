/*
 * Checks the solution messages byte by byte and by round trip: the timing message, the layout-1
 * writer and reader, the layout-0 reader, and the version dispatch that picks between the two
 * readers. Expected bytes are built with the shared byte helpers and compared as hex text. Reader
 * faults are compared by their full message text, with thrown InputFailure turned into text as
 * well, so both kinds of fault can sit in one case table. Some tests write in layout 1 what layout
 * 0 read, so the two readers must agree on flag names and feasibility.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "../core/solution/solution_test_util.h"
#include "serializer/envelope.h"
#include "serializer/versionize.h"
#include "serializer/versions/v0/solution.h"
#include "serializer/versions/v0/timing.h"
#include "serializer/versions/v1/solution.h"
#include "serializer_test_util.h"

namespace ov {
namespace {

using serializer_test::bytes;
using serializer_test::f64_bytes;
using serializer_test::hex;
using testing_util::Col;
using testing_util::make_solution;

// ---- Timing ----

TEST(TimingMessage, Layouts) {
  // A default timing sets no field and encodes to no bytes at all; decoding the empty message must
  // give it back.
  Timing epoch{};
  EXPECT_EQ(SerTiming::from_timing(epoch).encode_to_vec(), "");
  Timing t = SerTiming::decode("").value();
  EXPECT_EQ(t, epoch);

  // A qpu of 0.0 is still written, as key 0x19 (field 3, fixed64) and eight zero bytes, so its
  // presence survives the round trip.
  Timing q{{}, {}, 0.0};
  std::string qb = SerTiming::from_timing(q).encode_to_vec();
  EXPECT_EQ(hex(qb), hex(bytes({0x19}) + f64_bytes(0.0)));
  EXPECT_EQ(SerTiming::decode(qb).value(), q);

  // A start of -0.0 seconds reads back as the default timing, so the sign of zero is not kept.
  EXPECT_EQ(SerTiming::decode(bytes({0x09}) + f64_bytes(-0.0)).value(), epoch);
  // Times go as seconds in a double: {1, 500000000} becomes 1.5 under key 0x09 (field 1), and {3,
  // 0} becomes 3.0 under 0x11 (field 2).
  Timing half{{1, 500000000}, {3, 0}, std::nullopt};
  std::string hb = SerTiming::from_timing(half).encode_to_vec();
  EXPECT_EQ(hex(hb), hex(bytes({0x09}) + f64_bytes(1.5) + bytes({0x11}) + f64_bytes(3.0)));
  EXPECT_EQ(SerTiming::decode(hb).value(), half);
}

TEST(TimingMessage, PresentDayPrecision) {
  // Seconds near 1.7e9 lie between 2^30 and 2^31, where a double steps by 2^-22 s, about 238 ns,
  // so rounding loses at most about 119 ns, inside the 120 ns allowed below.
  Timing t{{1700000000, 123456789}, {1700000001, 0}, 0.25};
  Timing back = SerTiming::decode(SerTiming::from_timing(t).encode_to_vec()).value();
  EXPECT_EQ(back.start.secs, t.start.secs);
  EXPECT_NEAR(static_cast<double>(back.start.nanos), 123456789.0, 120.0);
  EXPECT_EQ(back.qpu, 0.25);
}

TEST(TimingMessage, OutOfRangeTimes) {
  // Negative, NaN, infinite and over-large seconds are thrown as InputFailure, not returned as an
  // error result.
  for (double bad : {-1.0, std::nan(""), HUGE_VAL, 1.9e19}) {
    EXPECT_THROW((void)SerTiming::decode(bytes({0x09}) + f64_bytes(bad)), InputFailure) << bad;
  }
  // Beyond what the timestamp text can show.
  auto r = SerTiming::decode(bytes({0x11}) + f64_bytes(1e12));
  // Unlike the thrown cases above, this one comes back as an ordinary error result of kind
  // Decoding.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Decoding);
  // The writer refuses a time before the epoch by throwing InternalFailure, a different type from
  // the reader's InputFailure.
  EXPECT_THROW((void)SerTiming::from_timing(Timing{{-5, 0}, {}, std::nullopt}), InternalFailure);
}

// ---- Solution, layout 1 ----

Solution round_trip(const Solution& s) { return SerSolution::decode_v1(SerSolution::from_solution(s).encode_to_vec()).value(); }

TEST(SolutionMessage, BitFields) {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0, 1}}, Col{"y", ColumnKind::Binary, {0, 0, 1}}});
  s.constraints.insert("c0", {true, false, true});
  s.constraints.insert("c1", {true, true, false});
  SerSolution m = SerSolution::from_solution(s);
  // Binary bits go column by column, least significant first: x gives bits 0-2 as 1,0,1 and y
  // gives bits 3-5 as 0,0,1, which is 0b100101, 0x25.
  EXPECT_EQ(m.bins, bytes({0x25}));
  EXPECT_EQ(m.n_bins, 2u);
  EXPECT_EQ(m.sample_types, bytes({0, 0}));
  EXPECT_EQ(m.num_samples, 3u);
  // Flag bits go sample by sample instead: (c0, c1) per sample is (1,1), (0,1), (1,0), giving bits
  // 1,1,0,1,1,0, which is 0x1B.
  EXPECT_EQ(m.constraints, bytes({0x1B}));
  EXPECT_EQ(m.n_constraints, 2u);

  Solution spin = make_solution({Col{"s", ColumnKind::Spin, {-1, 1, -1}}});
  // A set spin bit stands for -1, so (-1, 1, -1) gives bits 1,0,1, which is 0x05.
  EXPECT_EQ(SerSolution::from_solution(spin).spins, bytes({0x05}));
  Solution nine = make_solution({Col{"b", ColumnKind::Binary, {1, 0, 1, 1, 1, 1, 0, 0, 1}}});
  // Nine values spill into a second byte: the first eight give 0x3D and the ninth sets bit 0 of
  // 0x01.
  EXPECT_EQ(SerSolution::from_solution(nine).bins, bytes({0x3D, 0x01}));

  Solution back = round_trip(s);
  EXPECT_EQ(back.samples.at_index(1).value.values(), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(*back.constraints.find("c1"), (FlagList{true, true, false}));
  // A sample is feasible only where all its flags are true: sample 1 fails c0 and sample 2 fails
  // c1.
  EXPECT_EQ(*back.feasible, (FlagList{true, false, false}));
}

TEST(SolutionMessage, FullRoundTrip) {
  Solution s = make_solution({Col{"i", ColumnKind::Integer, {-3, 7}}, Col{"r", ColumnKind::Real, {0.5, -2.25}},
                              Col{"b", ColumnKind::Binary, {1, 0}}, Col{"s", ColumnKind::Spin, {1, -1}}},
                             {4, 9}, Sense::Max);
  s.obj_values = std::vector<double>{1.0, 2.0};
  s.raw_energies = std::vector<double>{3.0, 4.0};
  s.variable_bounds.insert("i", {true, false});
  s.timing = Timing{{10, 0}, {12, 250000000}, std::nullopt};
  Solution back = round_trip(s);
  EXPECT_EQ(back.sense, Sense::Max);
  EXPECT_EQ(back.variable_names(), s.variable_names());
  for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(back.samples.at_index(c).value, s.samples.at_index(c).value);
  EXPECT_EQ(back.counts, s.counts);
  EXPECT_EQ(back.obj_values, s.obj_values);
  EXPECT_EQ(back.raw_energies, s.raw_energies);
  EXPECT_EQ(back.timing, s.timing);
  // Feasibility here comes from the single variable-bound list of i, (true, false).
  EXPECT_EQ(*back.feasible, (FlagList{true, false}));
  // The blob records version 1 and goes through the layout-1 reader.
  std::string blob = serialize::encode_solution(s, true, std::nullopt).value();
  // The leading bytes 0x08 0x01 are field 1 as varint 1, the format version.
  EXPECT_EQ(blob.substr(0, 2), bytes({0x08, 0x01}));
  // The payload is taken out of the envelope in two steps, then versionize picks the reader from
  // the recorded version.
  auto payload = read_compressed(read_versioned(blob)).value();
  EXPECT_EQ(versionize::decode_solution(payload).value().counts, s.counts);
}

TEST(SolutionMessage, ShapesWithoutSamples) {
  Solution none(Sense::Min);
  none.counts = {5};
  none.timing = Timing{};  // its message has no bytes, the field is still written
  // The key 0x22 is field 4 with wire type 2, and the 0x00 after it is the empty length.
  EXPECT_NE(SerSolution::from_solution(none).encode_to_vec().find(bytes({0x22, 0x00})), std::string::npos);
  Solution back = round_trip(none);
  EXPECT_EQ(back.timing, Timing{});
  EXPECT_TRUE(back.samples.empty());
  EXPECT_EQ(back.counts, std::vector<std::uint64_t>{5});
  // With no flag lists there is no feasibility at all, rather than an empty one.
  EXPECT_FALSE(back.feasible.has_value());

  Solution empty = make_solution({Col{"x", ColumnKind::Binary, {}}});
  empty.obj_values = std::vector<double>{};
  empty.constraints.insert("c", {});
  SerSolution m = SerSolution::from_solution(empty);
  EXPECT_EQ(m.constraint_names, std::vector<std::string>{"c"});
  // Zero samples leave no flag bits to write, but the flag name is still written.
  EXPECT_TRUE(m.constraints.empty());
  back = round_trip(empty);
  // An empty obj_values is written as nothing and reads back as absent, so layout 1 does not keep
  // empty apart from missing.
  EXPECT_FALSE(back.obj_values.has_value());
  // The flag names are kept, each with its empty list, and so is feasibility.
  EXPECT_EQ(testing_util::names_of(back.constraints), std::vector<std::string>{"c"});
  EXPECT_TRUE(back.constraints.find("c")->empty());
  EXPECT_EQ(back.feasible, FlagList{});
}

// The writer refuses, naming the list and both lengths, every solution
// whose message the reader would refuse; what it writes reads back. Without
// columns the counts and lists go as they are, and a short flag list is
// written padded with false.
TEST(SolutionMessage, WriterRefusesWhatTheReaderWould) {
  struct Case {
    const char* what;
    std::function<void(Solution&)> spoil;
    const char* refusal;  // null: written and read back
  };
  const Case cases[] = {
      {"as built", [](Solution&) {}, nullptr},
      {"short column", [](Solution& s) { s.samples.at_index(1).value.mutable_values().pop_back(); },
       "column 'y' has 1 entries for 2 samples"},
      {"long counts", [](Solution& s) { s.counts.push_back(1); }, "counts has 3 entries for 2 samples"},
      {"short obj_values", [](Solution& s) { s.obj_values = std::vector<double>{1.0}; },
       "obj_values has 1 entries for 2 samples"},
      {"empty raw_energies", [](Solution& s) { s.raw_energies = std::vector<double>{}; },
       "raw_energies has 0 entries for 2 samples"},
      {"long flags", [](Solution& s) { s.variable_bounds.insert("x", {true, true, false}); },
       "flags of 'x' have 3 entries for 2 samples"},
      {"short flags", [](Solution& s) { s.constraints.insert("c", {true}); }, nullptr},
      {"no columns, other lists", [](Solution& s) {
         s.samples = SampleColumns{};
         s.obj_values = std::vector<double>{1.0, 2.0, 3.0};
       }, nullptr},
      {"no columns, flags", [](Solution& s) {
         s.samples = SampleColumns{};
         // Flag lists, unlike the other lists, are still measured without columns, here against
         // zero samples.
         s.constraints.insert("c", {true});
       }, "flags of 'c' have 1 entries for 0 samples"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh two-sample solution, so one spoil never leaks into the next
    // case.
    Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0}}, Col{"y", ColumnKind::Real, {0.5, 2.0}}});
    c.spoil(s);
    // The precheck and the full encode are held to the same expectation, so they must refuse
    // exactly the same solutions.
    Status st = SerSolution::check_writable(s);
    auto blob = serialize::encode_solution(s, false, std::nullopt);
    if (c.refusal != nullptr) {
      ASSERT_FALSE(st.ok()) << c.what;
      EXPECT_EQ(st.error().message(), std::string("unsupported operation: ") + c.refusal +
                                          "; a solution is written only with one entry per sample");
      EXPECT_FALSE(blob.ok()) << c.what;
      continue;
    }
    ASSERT_TRUE(st.ok()) << c.what << ": " << st.error().message();
    ASSERT_TRUE(blob.ok()) << c.what;
    // Written blobs go through the same envelope and dispatch path a caller would use, not
    // straight to the layout-1 reader.
    auto payload = read_compressed(read_versioned(*blob)).value();
    auto back = versionize::decode_solution(payload);
    ASSERT_TRUE(back.ok()) << c.what << ": " << back.error().message();
    EXPECT_EQ(back->counts, s.counts) << c.what;
    EXPECT_EQ(back->obj_values, s.obj_values) << c.what;
  }
}

// A layout-0 message without samples whose per-variable flags name one
// variable: written in layout 1 and read back, it keeps that name and its
// feasibility, and writing it again gives the same bytes.
TEST(SolutionMessageV0, FlagNamesWithoutSamplesSurviveLayout1) {
  const std::string message = bytes({0x7a, 0x02, 0x7f, 0x3b, 0x8a, 0x01, 0x04, 0x8a, 0x00, 0x80, 0x00});
  Solution s = decode_solution_v0(message).value();
  ASSERT_EQ(testing_util::names_of(s.variable_bounds), std::vector<std::string>{"\x7f;"});
  ASSERT_EQ(s.feasible, FlagList{});
  // There are no samples, so no bits back this name; layout 1 must still carry it.
  const std::string written = SerSolution::from_solution(s).encode_to_vec();
  Solution back = SerSolution::decode_v1(written).value();
  EXPECT_EQ(testing_util::names_of(back.variable_bounds), std::vector<std::string>{"\x7f;"});
  EXPECT_TRUE(back.variable_bounds.find("\x7f;")->empty());
  EXPECT_EQ(back.feasible, FlagList{});
  // Rewriting what was read must give the same bytes; the hex comparison shows the first byte that
  // differs.
  EXPECT_EQ(hex(SerSolution::from_solution(back).encode_to_vec()), hex(written));
  // Generated names need bits to back them: a count without names or bits
  // gives no entries rather than a name per counted flag.
  SerSolution counted;
  counted.sense = "Min";
  // Only the sense and this count are set, so the message holds neither names nor bits for any
  // flag list.
  counted.n_constraints = 1000000000;
  EXPECT_TRUE(SerSolution::decode_v1(counted.encode_to_vec()).value().constraints.empty());
}

// Folds the three outcomes into one string: "<ok>", the error message, or the InputFailure text
// behind a prefix, so case tables compare plain text.
std::string decode_error(const SerSolution& m) {
  try {
    auto r = SerSolution::decode_v1(m.encode_to_vec());
    return r.ok() ? "<ok>" : r.error().message();
  } catch (const InputFailure& f) {
    return std::string("internal failure: ") + f.what();
  }
}

TEST(SolutionMessage, ReaderRules) {
  SerSolution m;
  // An empty message has no sense text, and the sense match is the first step to fail.
  EXPECT_EQ(decode_error(m), "decoding failed: Matching variant not found");
  m.sense = "Max";
  EXPECT_EQ(SerSolution::decode_v1(m.encode_to_vec()).value().sense, Sense::Max);

  // Kind code 4 skips its name; generated and fallback flag names.
  m.num_samples = 2;
  m.variable_names = {"skip", "a", "b"};
  m.sample_types = bytes({4, 0, 0});
  m.bins = bytes({0x0E});  // a = (0, 1), b = (1, 1)
  m.n_bins = 2;
  m.counts = {1, 1};
  m.constraints = bytes({0x05});  // rows (1, 0), (1, 0)
  m.n_constraints = 2;
  // One per-variable flag list with bits 1,1 for its two samples; it takes its name from
  // variable_names, so it is called "skip" even though that column is skipped.
  m.variable_bounds = bytes({0x03});
  m.n_variable_bounds = 1;
  Solution s = SerSolution::decode_v1(m.encode_to_vec()).value();
  EXPECT_EQ(s.variable_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(s.samples.at_index(1).value.values(), (std::vector<double>{1, 1}));
  // Constraint lists without names get generated names, c0 and c1.
  EXPECT_EQ(testing_util::names_of(s.constraints), (std::vector<std::string>{"c0", "c1"}));
  EXPECT_EQ(*s.constraints.find("c1"), (FlagList{false, false}));
  EXPECT_EQ(testing_util::names_of(s.variable_bounds), (std::vector<std::string>{"skip"}));
  // Both samples are infeasible because c1 is false in each, even though the variable-bound flags
  // are all true.
  EXPECT_EQ(*s.feasible, (FlagList{false, false}));
}

// Invalid kind codes are thrown, not returned, so decode_error shows them behind its internal
// failure prefix.
constexpr const char* kBadCode = "internal failure: internal error: entered unreachable code: invalid vtype number";

TEST(SolutionMessage, MalformedContentIsRejected) {
  SerSolution base;
  base.sense = "Minimize";
  base.num_samples = 2;
  base.variable_names = {"a"};
  base.sample_types = bytes({2});
  base.ints = {1, 2};
  base.counts = {1, 1};
  // The base message must read cleanly, so each case's fault comes only from its own change.
  ASSERT_EQ(decode_error(base), "<ok>");

  struct Case {
    const char* what;
    std::function<void(SerSolution&)> change;
    std::string text;
  };
  const Case cases[] = {
      {"short_source", [](SerSolution& m) { m.ints = {1}; }, "decoding failed: too few values for column 'a'"},
      {"huge_samples", [](SerSolution& m) { m.num_samples = UINT64_MAX; }, "decoding failed: too few values for column 'a'"},
      {"2^36_samples", [](SerSolution& m) { m.num_samples = std::uint64_t{1} << 36; },
       "decoding failed: too few values for column 'a'"},
      // The columns' faults in column order: the first one is reported.
      {"bad_code", [](SerSolution& m) { m.sample_types = bytes({5}); }, kBadCode},
      {"short_real_then_bad_code",
       [](SerSolution& m) {
         m.variable_names = {"a", "b"};
         // The real column a has no values for its 2 samples and comes first, so its fault is
         // reported and the bad code behind it is never reached.
         m.sample_types = bytes({3, 5});
       },
       "decoding failed: too few values for column 'a'"},
      {"bad_code_then_short_real",
       [](SerSolution& m) {
         m.variable_names = {"a", "b"};
         // With the codes reversed the bad code comes first and is thrown before the real column
         // is looked at.
         m.sample_types = bytes({5, 3});
       },
       kBadCode},
      {"unrepresentable_int_then_bad_code",
       [](SerSolution& m) {
         m.variable_names = {"a", "b"};
         m.sample_types = bytes({2, 5});
         // The integer column refuses INT64_MAX once it is held as a double; that fault has no
         // decoding prefix, and the bad code after it is never reached.
         m.ints = {1, INT64_MAX};
       },
       "sample contains incompatible variable assignments"},
      {"counts", [](SerSolution& m) { m.counts = {1}; }, "decoding failed: counts has 1 entries for 2 samples"},
      {"obj", [](SerSolution& m) { m.obj_values = {1, 2, 3}; }, "decoding failed: obj_values has 3 entries for 2 samples"},
      {"short_flags",
       [](SerSolution& m) {
         m.n_constraints = 5;
         // Five lists over two samples need ten bits, but one byte holds eight: only one full row
         // of five fits, so each list gets 1 entry, and c0, the first, is reported.
         m.constraints = bytes({0x3F});
       },
       "decoding failed: flags of 'c0' have 1 entries for 2 samples"},
      {"dup_names",
       [](SerSolution& m) {
         m.n_constraints = 2;
         m.constraints = bytes({0x0F});
         m.constraint_names = {"k", "k"};
       },
       "decoding failed: duplicate flag name: 'k'"},
      {"flags_without_columns",
       [](SerSolution& m) {
         m.sample_types.clear();
         m.counts.clear();
         m.n_constraints = 1;
         // num_samples still says 2, so the list reads 2 entries, but with no columns the solution
         // has 0 samples to match them against.
         m.constraints = bytes({0x03});
       },
       "decoding failed: flags of 'c0' have 2 entries for 0 samples"},
      {"huge_flag_count",
       [](SerSolution& m) {
         m.n_constraints = UINT64_MAX;
         // Even with UINT64_MAX lists claimed over only eight bits, the reader accepts the
         // message.
         m.constraints = bytes({0xFF});
       },
       "<ok>"},
  };
  for (const Case& c : cases) {
    SerSolution m = base;
    c.change(m);
    EXPECT_EQ(decode_error(m), c.text) << c.what;
  }
}

// ---- Solution, layout 0 ----

std::string v0_flags(int field, std::initializer_list<std::initializer_list<int>> rows) {
  std::string out;
  for (auto row : rows) {
    std::string values;
    for (int v : row) values.push_back(static_cast<char>(v));
    // Each row becomes a BoolVec holding the values as bytes, then an OptBoolVec holding that,
    // each under key 0x0A (field 1, length-delimited); the one-byte lengths keep rows short.
    std::string bool_vec = bytes({0x0A, static_cast<int>(values.size())}) + values;
    // For field 16 the key is 16<<3|2 = 130, written as the varint bytes 0x82 0x01; field 17 gives
    // 138, written as 0x8A 0x01.
    std::string opt = bytes({0x0A, static_cast<int>(bool_vec.size())}) + bool_vec;
    // Fields 16 and 17 take two-byte keys.
    out += bytes({((field << 3 | 2) & 0x7F) | 0x80, (field << 3 | 2) >> 7, static_cast<int>(opt.size())}) + opt;
  }
  return out;
}

TEST(SolutionMessageV0, SampleMajorColumnsAndInferredSense) {
  // num_samples 2, types 0 0, bins 01 00 01 01, names x y, obj (3, 5), best 1.
  std::string m = bytes({0x08, 0x02, 0x1A, 0x02, 0x00, 0x00, 0x22, 0x04, 0x01, 0x00, 0x01, 0x01, 0x42, 0x02, 0x01,
                         0x01, 0x4A, 0x10}) +
                  f64_bytes(3.0) + f64_bytes(5.0) + bytes({0x68, 0x01, 0x7A, 0x01, 'x', 0x7A, 0x01, 'y'});
  // Layout 0 lays bins sample by sample: rows (1,0) and (1,1) give x = (1,1) and y = (0,1).
  Solution plain = decode_solution_v0(m).value();
  EXPECT_EQ(plain.samples.at_index(0).value.values(), (std::vector<double>{1, 1}));
  EXPECT_EQ(plain.samples.at_index(1).value.values(), (std::vector<double>{0, 1}));
  EXPECT_EQ(plain.sense, Sense::Min);  // no flags, no feasibility
  EXPECT_TRUE(plain.obj_values.has_value());

  // When both samples meet the one constraint the sense comes out Max; when the first sample fails
  // it, the sense stays Min.
  Solution both = decode_solution_v0(m + v0_flags(16, {{1}, {1}})).value();
  EXPECT_EQ(both.sense, Sense::Max);
  EXPECT_EQ(testing_util::names_of(both.constraints), std::vector<std::string>{"c0"});
  Solution first_bad = decode_solution_v0(m + v0_flags(16, {{0}, {1}})).value();
  EXPECT_EQ(first_bad.sense, Sense::Min);
  // Field 18 (0x92 0x01) carries the sense text and sets Max directly.
  EXPECT_EQ(decode_solution_v0(m + bytes({0x92, 0x01, 0x03, 'M', 'a', 'x'})).value().sense, Sense::Max);

  // Per-variable flags: every name gets an entry.
  Solution vb = decode_solution_v0(m + v0_flags(17, {{1, 0}, {1, 1}})).value();
  // Each row of field 17 holds one flag per variable, so rows (1,0), (1,1) give y = (0,1) and
  // feasibility (false, true).
  EXPECT_EQ(*vb.variable_bounds.find("y"), (FlagList{false, true}));
  EXPECT_EQ(*vb.feasible, (FlagList{false, true}));
}

TEST(SolutionMessageV0, EmptyAndMalformed) {
  Solution e = decode_solution_v0("").value();
  EXPECT_TRUE(e.samples.empty());
  // Unlike layout 1, an empty layout-0 message reads obj_values as present and empty.
  EXPECT_TRUE(e.obj_values.has_value() && e.obj_values->empty());
  EXPECT_FALSE(e.feasible.has_value());

  // A failure inside the embedded messages names them innermost first.
  std::string inner = bytes({0x82, 0x01, 0x04, 0x0A, 0x02, 0x0A, 0x80});
  auto r = decode_solution_v0(inner);
  ASSERT_FALSE(r.ok());
  // The path lists field names from the failing field outward, ending with the top-level message.
  EXPECT_EQ(r.error().message(),
            "decoding failed: failed to decode Protobuf message: BoolVec.values: OptBoolVec.vector: "
            "SerSolution.constraints: invalid varint");

  // A list holding fewer than num_samples values, not a multiple of it, or
  // fewer columns than its kind codes name.
  const std::string header = bytes({0x08, 0x02, 0x1A, 0x01, 0x02, 0x7A, 0x01, 'i'});
  const struct {
    const char* what;
    std::string message;
    const char* text;
  } cases[] = {
      {"short", header + bytes({0x32, 0x01, 0x05}), "decoding failed: too few values for column 'i'"},
      {"not_a_multiple", header + bytes({0x32, 0x03, 0x05, 0x06, 0x07}),
       "decoding failed: too few values for column 'i'"},
      {"one_sample_two_columns_one_value",
       bytes({0x08, 0x01, 0x1A, 0x02, 0x02, 0x02, 0x32, 0x01, 0x05, 0x7A, 0x01, 'a', 0x7A, 0x01, 'b'}),
       "decoding failed: too few values for column 'b'"},
      {"short_obj_values",
       header + bytes({0x32, 0x02, 0x05, 0x06, 0x68, 0x04, 0x4A, 0x08}) + f64_bytes(1.0) +
           bytes({0x42, 0x02, 0x01, 0x01}),
       "decoding failed: obj_values has 1 entries for 2 samples"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_solution_v0(c.message);
    // A short list and one whose length is not a multiple of num_samples give the same column
    // fault.
    EXPECT_EQ(decoded.ok() ? "<ok>" : decoded.error().message(), c.text) << c.what;
  }
}

}  // namespace
}  // namespace ov

namespace ov {
namespace {

TEST(SolutionDispatch, VersionPicksTheLayout) {
  // Field 18 is the sense text in layout 0 and a count in layout 1.
  const std::string payload = serializer_test::bytes({0x92, 0x01, 0x03, 'M', 'a', 'x'});
  EXPECT_EQ(versionize::decode_solution({payload, FormatVersion::V0}).value().sense, Sense::Max);
  // Only V0 reads field 18 as text; V1 and a missing version both take layout 1, where field 18 is
  // a varint count, so the length-delimited field is refused.
  for (auto version : {std::optional<FormatVersion>(FormatVersion::V1), std::optional<FormatVersion>()}) {
    auto r = versionize::decode_solution({payload, version});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              "decoding failed: failed to decode Protobuf message: SerSolution.n_constraints: invalid wire type: "
              "LengthDelimited (expected Varint)");
  }
}

}  // namespace
}  // namespace ov
