/*
 * Tests the v0 and v1 environment messages. SerEnvironment::from_environment splits the variables
 * into per-type groups of ids, names and bound lists, plus a ghost list for removed ids;
 * encode_to_vec writes them out. decode_v0 or decode_environment_v1 then rebuild an Environment,
 * which describe renders as one line so whole results compare as strings. Cases pin exact bytes,
 * next-id rules, the pairing of inverted binaries, mismatched list lengths, repeated and unbacked
 * ids, and the full blob round trip through the envelope.
 */
#include <gtest/gtest.h>

#include "core/environment/shared_environment.h"
#include "core/environment/variable.h"
#include "serializer/envelope.h"
#include "serializer/versionize.h"
#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v1/environment.h"
#include "serializer_test_util.h"

namespace ov {
namespace {

using serializer_test::bytes;
using serializer_test::f64_bytes;

// Keeps the guard returned by read() alive for the whole encode, because from_environment reads
// through it.
std::string encode(const SharedEnvironment& env) {
  auto g = env.read();
  return SerEnvironment::from_environment(*g).encode_to_vec();
}

// Adds a variable and unwraps the result; it is used only where adding must succeed.
Variable add(const SharedEnvironment& env, const char* name, Vtype t, std::optional<BoundsRequest> b = std::nullopt) {
  return env.add_variable(name, t, b).expect();
}

// Each entry prints as id:name:type[lower,upper], followed by ~partner for an inverted pair.
// Entries come in the order that variables() yields them, and the line ends with next=<next id>.
std::string describe(const Environment& env) {
  std::string out;
  for (const auto& e : env.variables()) {
    out += std::to_string(e.key) + ":" + e.value.name + ":" + std::string(to_text(e.value.vtype)) + "[" +
           to_string(e.value.bounds.lower) + "," + to_string(e.value.bounds.upper) + "]";
    if (e.value.inverse) out += "~" + std::to_string(*e.value.inverse);
    out += " ";
  }
  return out + "next=" + std::to_string(env.next_id());
}

TEST(EnvironmentMessage, EmptyEnvironment) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  // Even with no variables the message is not empty; it still carries three bytes.
  EXPECT_EQ(encode(env), bytes({0x98, 0x01, 0x01}));
  Environment decoded = SerEnvironment::decode_v0(bytes({0x98, 0x01, 0x01})).value();
  EXPECT_EQ(decoded.size(), 0u);
  // With no variables decoded, the next id stays 0.
  EXPECT_EQ(decoded.next_id(), 0u);
}

TEST(EnvironmentMessage, GroupsAndBounds) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  add(env, "x", Vtype::Binary);
  add(env, "y", Vtype::Integer, BoundsRequest{Bound::unbounded(), Bound::value(5)});
  add(env, "z", Vtype::Real, BoundsRequest{Bound::value(-1.5), Bound::value(2.5)});
  SerEnvironment m = SerEnvironment::from_environment(*env.read());
  // Ids fall into one group per type: x goes to binary, y to integer and z to real.
  EXPECT_EQ(m.varcount, 3u);
  EXPECT_EQ(m.binary, std::vector<std::uint32_t>{0});
  EXPECT_EQ(m.binary_names, std::vector<std::string>{"x"});
  EXPECT_EQ(m.integer, std::vector<std::uint32_t>{1});
  // Integer bounds keep a has-lower and a has-upper flag for each variable, and a value only where
  // a flag is set. y has no lower side, so integer_bounds_lower is empty.
  EXPECT_EQ(m.integer_bounds_has_lower, std::vector<std::uint8_t>{0});
  EXPECT_EQ(m.integer_bounds_has_upper, std::vector<std::uint8_t>{1});
  EXPECT_TRUE(m.integer_bounds_lower.empty());
  EXPECT_EQ(m.integer_bounds_upper, std::vector<double>{5.0});
  // Both bounds of z are finite and appear as plain values.
  EXPECT_EQ(m.real_bounds_lower, std::vector<double>{-1.5});
  EXPECT_EQ(m.real_bounds_upper, std::vector<double>{2.5});
  EXPECT_EQ(m.variables_len, 3u);
  EXPECT_TRUE(m.ghosts.empty());
  const std::string expected = bytes({0x10, 0x03, 0x1A, 0x01, 0x00, 0x2A, 0x01, 0x01, 0x32, 0x01, 0x02, 0x3A, 0x01,
                                      'x', 0x4A, 0x01, 'y', 0x52, 0x01, 'z', 0x5A, 0x01, 0x00, 0x62, 0x01, 0x01,
                                      0x72, 0x08}) +
                               f64_bytes(5.0) + bytes({0x7A, 0x01, 0x01, 0x82, 0x01, 0x01, 0x01, 0x8A, 0x01, 0x08}) +
                               f64_bytes(-1.5) + bytes({0x92, 0x01, 0x08}) + f64_bytes(2.5) +
                               bytes({0x98, 0x01, 0x03});
  EXPECT_EQ(serializer_test::hex(m.encode_to_vec()), serializer_test::hex(expected));
  Environment back = SerEnvironment::decode_v0(expected).value();
  // Decoding gives the Binary x bounds of 0 and 1, and keeps y's missing lower side as Unbounded.
  EXPECT_EQ(describe(back),
            "0:x:Binary[0,1] 1:y:Integer[Unbounded,5] 2:z:Real[-1.5,2.5] next=3");
  // A decoded environment gets a new id of its own, not the id of the environment that was
  // encoded.
  EXPECT_NE(back.id(), env.id());
}

TEST(EnvironmentMessage, GhostsAndNextId) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable a = add(env, "a", Vtype::Binary);
  Variable b = add(env, "b", Vtype::Binary);
  Variable c = add(env, "c", Vtype::Binary);
  add(env, "d", Vtype::Binary);
  env.remove_variable(b);
  env.remove_variable(c);
  SerEnvironment m = SerEnvironment::from_environment(*env.read());
  // Removing b and c leaves ids 1 and 2 as ghosts. variables_len is 4, and decoding restores 4 as
  // the next id.
  EXPECT_EQ(m.ghosts, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(m.variables_len, 4u);
  EXPECT_EQ(SerEnvironment::decode_v0(m.encode_to_vec()).value().next_id(), 4u);

  // This removes the variable at id 0 as well.
  env.remove_variable(a);
  m = SerEnvironment::from_environment(*env.read());
  EXPECT_EQ(m.ghosts, (std::vector<std::uint32_t>{1, 2}));  // 0 is never listed
}

TEST(EnvironmentMessage, InvertedPairsRestoredByName) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add(env, "x", Vtype::Binary);
  x.invert().expect();
  SerEnvironment m = SerEnvironment::from_environment(*env.read());
  // The partner ~x has id 1 and is stored in its own group under its own name.
  EXPECT_EQ(m.inverted_binary, std::vector<std::uint32_t>{1});
  EXPECT_EQ(m.inverted_binary_names, std::vector<std::string>{"~x"});
  // On decoding, the pair is linked both ways: x points to 1 and ~x points back to 0.
  EXPECT_EQ(describe(SerEnvironment::decode_v0(m.encode_to_vec()).value()),
            "0:x:Binary[0,1]~1 1:~x:InvertedBinary[0,1]~0 next=2");

  // Without a matching partner name, no pairing.
  m.inverted_binary_names = {"nx"};
  // With the name changed to nx, both variables still decode, but neither has a partner.
  EXPECT_EQ(describe(SerEnvironment::decode_v0(m.encode_to_vec()).value()),
            "0:x:Binary[0,1] 1:nx:InvertedBinary[0,1] next=2");
}

TEST(EnvironmentMessage, ListLengths) {
  SerEnvironment m;
  m.binary = {0, 1};
  // Three names for two ids: the spare name is dropped.
  m.binary_names = {"a", "b", "extra"};
  EXPECT_EQ(describe(SerEnvironment::decode_v0(m.encode_to_vec()).value()), "0:a:Binary[0,1] 1:b:Binary[0,1] next=2");
  m.binary_names = {"a"};
  // One name for two ids is not returned as an error result but thrown as InputFailure.
  EXPECT_THROW((void)SerEnvironment::decode_v0(m.encode_to_vec()), InputFailure);

  SerEnvironment i;
  i.integer = {0};
  i.integer_names = {"n"};
  // The integer has its lower flag set but no lower value yet.
  i.integer_bounds_has_lower = {1};
  i.integer_bounds_has_upper = {0};
  EXPECT_THROW((void)SerEnvironment::decode_v0(i.encode_to_vec()), InputFailure);  // no value for the flag
  i.integer_bounds_lower = {0.5};
  EXPECT_THROW((void)SerEnvironment::decode_v0(i.encode_to_vec()), InputFailure);  // not whole
  // -2.0 is whole, so decoding succeeds and the unset upper side reads as Unbounded.
  i.integer_bounds_lower = {-2.0};
  EXPECT_EQ(describe(SerEnvironment::decode_v0(i.encode_to_vec()).value()), "0:n:Integer[-2,Unbounded] next=1");
}

TEST(EnvironmentMessage, RepeatedIdsAndNamesAreDecodingErrors) {
  SerEnvironment m;
  // Two records claim id 0.
  m.binary = {0, 0};
  m.binary_names = {"a", "b"};
  auto r = SerEnvironment::decode_v0(m.encode_to_vec());
  ASSERT_FALSE(r.ok());
  // Repeats come back as an error result carrying a message, unlike the length mismatches above,
  // which throw.
  EXPECT_EQ(r.error().message(), "decoding failed: duplicate variable id: 0");
  m.binary = {0, 1};
  // The ids are distinct, but the same name appears twice.
  m.binary_names = {"a", "a"};
  r = SerEnvironment::decode_v0(m.encode_to_vec());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "decoding failed: duplicate variable name: 'a'");
}

// Ids out of order across the groups: the records are put in id order after
// their names were indexed, and every name still finds its own id.
TEST(EnvironmentMessage, NamesFindTheirIdsWhateverTheStoredOrder) {
  SerEnvironment m;
  for (std::uint32_t k = 0; k < 300; ++k) {
    // 7919 and 300 share no factor, so k * 7919 mod 300 reaches each id from 0 to 299 exactly
    // once.
    const std::uint32_t id = (k * 7919u) % 300u;  // a permutation of 0 .. 299
    // Cycling k through three groups scatters the ids across binary, spin and real, out of order.
    std::vector<std::uint32_t>& ids = k % 3 == 0 ? m.binary : k % 3 == 1 ? m.spin : m.real;
    std::vector<std::string>& names = k % 3 == 0 ? m.binary_names : k % 3 == 1 ? m.spin_names : m.real_names;
    ids.push_back(id);
    names.push_back("v" + std::to_string(id));
    // Every real record needs its pair of bound flags; both are set to 0 and no bound values are
    // given.
    if (k % 3 == 2) {
      m.real_bounds_has_lower.push_back(0);
      m.real_bounds_has_upper.push_back(0);
    }
  }
  Environment env = SerEnvironment::decode_v0(m.encode_to_vec()).value();
  ASSERT_EQ(env.size(), 300u);
  // The next id is one past the highest id, 299.
  EXPECT_EQ(env.next_id(), 300u);
  std::uint32_t expected = 0;
  // variables() yields ascending ids whatever order the groups stored them in, and each name maps
  // back to its own id through find_id.
  for (const auto& e : env.variables()) {
    EXPECT_EQ(e.key, expected++);
    EXPECT_EQ(e.value.name, "v" + std::to_string(e.key));
    EXPECT_EQ(env.find_id(e.value.name), std::optional<VarId>(e.key));
  }
  EXPECT_EQ(env.find_id("v300"), std::nullopt);
  // The index keeps working as the environment grows.
  EXPECT_EQ(env.add_variable("w", Vtype::Binary, std::nullopt).value(), 300u);
  EXPECT_EQ(env.find_id("v17"), std::optional<VarId>(17));
}

// The first offending record decides, an id checked before its name; ids far
// above what the message backs take another path to the same answers.
TEST(EnvironmentMessage, FirstRepeatOrUnbackedIdWins) {
  struct Case {
    std::vector<std::uint32_t> binary;
    std::vector<std::string> names;
    std::vector<std::uint32_t> spin;
    const char* message;
  };
  // Each case puts its first offending record in a different place. In the last case, ids 0 and
  // 4000000000 are live, so the next id would be 4000000001 and 4000000001 - 2 = 3999999999 ids go
  // unused, far more than the 14-byte message backs. The cases with two records at 4000000000, or
  // with 4000000000 followed by a repeated name, must still report the repeat.
  const Case cases[] = {
      {{0, 1, 1}, {"a", "a", "b"}, {}, "duplicate variable name: 'a'"},
      {{0, 0, 2}, {"a", "b", "a"}, {}, "duplicate variable id: 0"},
      {{0, 1}, {"a", "b"}, {1}, "duplicate variable id: 1"},
      {{0, 1}, {"a", "s"}, {2}, "duplicate variable name: 's'"},
      {{4000000000u, 4000000000u}, {"a", "b"}, {}, "duplicate variable id: 4000000000"},
      {{4000000000u, 0}, {"a", "a"}, {}, "duplicate variable name: 'a'"},
      {{0, 4000000000u}, {"a", "b"}, {},
       "variable ids leave 3999999999 ids below 4000000001 unused, more than the 14 bytes of the message back"},
  };
  for (const Case& c : cases) {
    SerEnvironment m;
    m.binary = c.binary;
    m.binary_names = c.names;
    m.spin = c.spin;
    // Every spin record gets the name "s", so the fourth case collides with the binary name "s".
    for (std::size_t k = 0; k < c.spin.size(); ++k) m.spin_names.push_back("s");
    auto r = SerEnvironment::decode_v0(m.encode_to_vec());
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().message(), std::string("decoding failed: ") + c.message);
  }
}

// Groups longer than the run of names hashed ahead of their insertion: a
// repeat before the end of a short name list still wins, and without one
// the list fails where it ends.
TEST(EnvironmentMessage, LongGroupsFailWhereTheirListsDo) {
  struct Case {
    std::size_t repeat_at;  // 0: none
    bool repeat_name;
    const char* message;  // null: the short name list fails
  };
  const Case cases[] = {
      {0, false, nullptr},
      {25, false, "duplicate variable id: 3"},
      {28, true, "duplicate variable name: 'v2'"},
  };
  for (const Case& c : cases) {
    SerEnvironment m;
    // There are 40 ids but only 30 names, so without a repeat decoding runs past the end of the
    // names and throws InputFailure.
    for (std::uint32_t k = 0; k < 40; ++k) m.binary.push_back(k);
    for (std::uint32_t k = 0; k < 30; ++k) m.binary_names.push_back("v" + std::to_string(k));
    // The repeats sit at index 25 for an id and 28 for a name, both before the names run out at
    // 30, so the duplicate error wins. At index 28 the name v2 repeats the name at index 2.
    if (c.repeat_at != 0 && c.repeat_name) m.binary_names[c.repeat_at] = "v2";
    // Setting binary[25] to 3 repeats the id held at index 3.
    if (c.repeat_at != 0 && !c.repeat_name) m.binary[c.repeat_at] = 3;
    if (c.message == nullptr) {
      EXPECT_THROW((void)SerEnvironment::decode_v0(m.encode_to_vec()), InputFailure);
      continue;
    }
    auto r = SerEnvironment::decode_v0(m.encode_to_vec());
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error().message(), std::string("decoding failed: ") + c.message);
  }
}

TEST(EnvironmentMessage, TwoDecodingsGiveTwoEnvironments) {
  // Decoding the same bytes twice yields two environments with different ids but the same
  // contents.
  const std::string blob = bytes({0x1A, 0x01, 0x00, 0x3A, 0x01, 'x'});
  Environment a = SerEnvironment::decode_v0(blob).value();
  Environment b = SerEnvironment::decode_v0(blob).value();
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(describe(a), describe(b));
}

// Layout 1: binary [0, 2], names [x, y], flags [false, true], partners [5].
std::string v1_message(std::optional<int> next_idx) {
  std::string s = bytes({0x1A, 0x02, 0x00, 0x02, 0x3A, 0x01, 'x', 0x3A, 0x01, 'y'});
  // The next index is included only when given, and it goes between the names and the partner
  // lists.
  if (next_idx) s += bytes({0xA0, 0x01, *next_idx});
  return s + bytes({0xAA, 0x01, 0x01, 0x05, 0xBA, 0x01, 0x02, 0x00, 0x01});
}

TEST(EnvironmentMessageV1, PartnersAndNextId) {
  // The flags give y a partner, so ~y is created at partner id 5 and linked both ways. The next id
  // becomes 6, one past the highest id.
  EXPECT_EQ(describe(decode_environment_v1(v1_message(std::nullopt)).value()),
            "0:x:Binary[0,1] 2:y:Binary[0,1]~5 5:~y:InvertedBinary[0,1]~2 next=6");
  // A stored next id above every live id is kept as it is.
  EXPECT_EQ(decode_environment_v1(v1_message(9)).value().next_id(), 9u);
  // A stored next id at or below a live id is raised past it.
  EXPECT_EQ(decode_environment_v1(v1_message(1)).value().next_id(), 6u);
  // An empty v1 message decodes to an empty environment with next id 0.
  EXPECT_EQ(describe(decode_environment_v1("").value()), "next=0");
}

TEST(EnvironmentMessageV1, FlagsAndPartnerLists) {
  // Partner ids without flags are ignored.
  const std::string no_flags = bytes({0x1A, 0x01, 0x00, 0x3A, 0x01, 'x', 0xAA, 0x01, 0x01, 0x05});
  EXPECT_EQ(describe(decode_environment_v1(no_flags).value()), "0:x:Binary[0,1] next=1");
  // A flag without a partner id is an internal failure.
  const std::string no_partner = bytes({0x1A, 0x01, 0x00, 0x3A, 0x01, 'x', 0xBA, 0x01, 0x01, 0x01});
  EXPECT_THROW((void)decode_environment_v1(no_partner), InputFailure);
}

TEST(EnvironmentMessageV1, LayoutZeroGhostsFailOnNextIdx) {
  // Bytes in the v0 ghost-list position are handed over as a V1 payload; the v1 decoder reads that
  // field as next_idx and rejects its wire type.
  VersionedPayload p{bytes({0xA2, 0x01, 0x01, 0x01}), FormatVersion::V1};
  auto r = versionize::decode_environment(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "decoding failed: failed to decode Protobuf message: SerEnvironment.next_idx: invalid wire type: "
            "LengthDelimited (expected Varint)");
}

TEST(EnvironmentMessage, BlobRoundTrip) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  // invert() on the freshly added x adds ~x at id 1, so s and r take ids 2 and 3.
  add(env, "x", Vtype::Binary).invert().expect();
  add(env, "s", Vtype::Spin);
  add(env, "r", Vtype::Real, BoundsRequest{Bound::unbounded(), Bound::unbounded()});
  for (std::optional<bool> compress : {std::optional<bool>(true), std::optional<bool>(false)}) {
    // For each compression setting, the blob goes through encode_environment and both envelope
    // layers, and versionize::decode_environment then decodes the payload.
    std::string blob = serialize::encode_environment(env, compress, std::nullopt).value();
    auto payload = read_compressed(read_versioned(blob)).value();
    Environment back = versionize::decode_environment(payload).value();
    EXPECT_EQ(describe(back),
              "0:x:Binary[0,1]~1 1:~x:InvertedBinary[0,1]~0 2:s:Spin[-1,1] 3:r:Real[Unbounded,Unbounded] next=4");
  }
}

}  // namespace
}  // namespace ov
