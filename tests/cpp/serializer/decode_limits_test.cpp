// What a decoder must hold to on input it did not write itself, and on the
// edges of what it did: compressed messages of awkward sizes, variable ids
// the bytes cannot back, models naming ids their environment lacks, and
// higher-order terms too short to be higher order.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "../core/model/model_fixture.h"
#include "serializer/envelope.h"
#include "serializer/model.h"
#include "serializer/versionize.h"
#include "serializer/versions/v0/constraint.h"
#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v0/expression.h"
#include "serializer/versions/v1/environment.h"
#include "serializer_test_util.h"

namespace ov {
namespace {

using serializer_test::bytes;
using serializer_test::f64_bytes;
using testing_support::add_var;

std::string from_hex(std::string_view h) {
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

VersionedPayload unwrap(const std::string& blob) {
  auto r = read_envelopes(blob);
  if (const DecompressionError* e = r.decompression_error()) {
    ADD_FAILURE() << "decompression failed: " << e->text;
    return {};
  }
  return std::move(r).value();
}

// The decompressor's buffer grows by doubling from a first guess, so a
// message of exactly a power of two fills it to the last byte.
std::vector<std::size_t> sizes_around_powers_of_two() {
  std::vector<std::size_t> out;
  for (int p : {20, 21, 22}) {
    for (int d = -2; d <= 2; ++d) out.push_back((std::size_t{1} << p) + static_cast<std::size_t>(d));
  }
  return out;
}

class CompressedSize : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CompressedSize, MessageComesBackWhole) {
  const std::size_t n = GetParam();
  std::string message(n, 'a');
  message[n / 2] = 'b';
  std::string blob = encode_blob(message, 0, true, 3).value();
  EXPECT_EQ(unwrap(blob).payload, message);
}

// One variable whose name brings the environment message, or the model
// message around it, to exactly `size` bytes.
template <class Measure>
std::size_t name_length_for(std::size_t size, Measure&& measure) {
  std::size_t len = size - 32;
  for (int tries = 0; tries < 8; ++tries) {
    const std::size_t got = measure(len);
    if (got == size) return len;
    len = len + size - got;
  }
  ADD_FAILURE() << "no name length gives " << size << " bytes";
  return len;
}

TEST_P(CompressedSize, EnvironmentAndModelOfThatSizeDecode) {
  const std::size_t n = GetParam();
  auto env_of = [](std::size_t len) {
    SharedEnvironment env = SharedEnvironment::new_empty();
    (void)env.add_variable(std::string(len, 'x'), Vtype::Binary, std::nullopt).expect();
    return env;
  };
  auto env_size = [&](std::size_t len) {
    return SerEnvironment::from_environment(*env_of(len).read()).encode_to_vec().size();
  };
  SharedEnvironment env = env_of(name_length_for(n, env_size));
  std::string blob = serialize::encode_environment(env, true, 3).value();
  auto back = versionize::decode_environment(unwrap(blob));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->size(), 1u);

  auto model_of = [&](std::size_t len) { return Model::with_environment("m", Sense::Min, env_of(len)); };
  auto model_size = [&](std::size_t len) { return SerModel::from_model(model_of(len)).encode_to_vec().size(); };
  Model model = model_of(name_length_for(n, model_size));
  blob = serialize::encode_model(model, true, 3).value();
  auto decoded = versionize::decode_model(unwrap(blob));
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_TRUE(Model::equal_contents(*decoded, model));
}

INSTANTIATE_TEST_SUITE_P(AroundPowersOfTwo, CompressedSize, ::testing::ValuesIn(sizes_around_powers_of_two()));

// Ids below an environment's next id that no variable holds must be backed
// by the message, one byte each at most.
TEST(IdGaps, UnbackedGapsAreRefusedBackedOnesRead) {
  struct Case {
    const char* what;
    std::string message;
    bool v1;
    bool accepted;
  };
  // One binary variable "x" at id 2^32 - 1: 10 bytes claiming 4 * 10^9 ids.
  const std::string far = from_hex("1a05ffffffff0f3a0178");
  const std::string v1_base = bytes({0x1A, 0x02, 0x00, 0x02, 0x3A, 0x01, 'x', 0x3A, 0x01, 'y'});
  const Case cases[] = {
      {"v0: id 2^32 - 1", far, false, false},
      {"v0: id 40 in 8 bytes", bytes({0x10, 0x01, 0x1A, 0x01, 40, 0x3A, 0x01, 'x'}), false, false},
      {"v0: id 6 in 8 bytes", bytes({0x10, 0x01, 0x1A, 0x01, 6, 0x3A, 0x01, 'x'}), false, true},
      {"v1: next id 2^32 - 1", v1_base + bytes({0xA0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), true, false},
      {"v1: next id 9", v1_base + bytes({0xA0, 0x01, 0x09}), true, true},
  };
  for (const Case& c : cases) {
    auto r = c.v1 ? decode_environment_v1(c.message) : SerEnvironment::decode_v0(c.message);
    EXPECT_EQ(r.ok(), c.accepted) << c.what;
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind(), ErrorKind::Decoding) << c.what;
    }
  }
  // The same 14 bytes nested in a model.
  SerModel m = SerModel::from_model(Model::make("m", Sense::Min));
  m.environment = far;
  auto model = SerModel::decode(m.encode_to_vec());
  ASSERT_FALSE(model.ok());
  EXPECT_EQ(model.error().kind(), ErrorKind::Decoding);
}

TEST(IdGaps, WrittenEnvironmentsWithRemovedVariablesReadBack) {
  // Removed ids below, at 0 and between survivors; each layout of gaps the
  // writer can meet.
  for (const std::vector<int>& keep : std::vector<std::vector<int>>{{199}, {0, 199}, {5, 100, 150}, {}}) {
    SharedEnvironment env = SharedEnvironment::new_empty();
    std::vector<Variable> vars;
    for (int i = 0; i < 200; ++i) vars.push_back(add_var(env, ("v" + std::to_string(i)).c_str()));
    for (int i = 0; i < 200; ++i) {
      if (std::find(keep.begin(), keep.end(), i) == keep.end()) env.remove_variable(vars[i]);
    }
    std::string message = SerEnvironment::from_environment(*env.read()).encode_to_vec();
    auto back = SerEnvironment::decode_v0(message);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->size(), keep.size());
    Model model = Model::with_environment("m", Sense::Min, env);
    EXPECT_TRUE(SerModel::decode(SerModel::from_model(model).encode_to_vec()).ok());
  }
}

// A model names only variables of its environment.
TEST(ModelIds, PartsNamingIdsTheEnvironmentLacksAreRefused) {
  // Objective 2 * v1 (plus a constant) over an environment holding only id 0.
  const std::string from_report = from_hex(
      "123612340a180801120200012210000000000000000000000000000000401a0b10021a01003a017898010222016d2a084d696e69"
      "6d697a65");
  auto r = SerModel::decode(from_report);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), ErrorKind::Decoding);

  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");
  SharedEnvironment small = SharedEnvironment::new_empty();
  (void)add_var(small, "x");
  const std::string small_env = SerEnvironment::from_environment(*small.read()).encode_to_vec();
  Expression uses_y = x.mul_var(y).value();
  ConstraintCollection cc;
  cc.add_constraint(testing_support::constraint(uses_y.clone(), Comparator::Le, 1, "c")).expect();

  struct Case {
    const char* what;
    std::string objective;
    std::string constraints;
    bool accepted;
  };
  const Case cases[] = {
      {"objective", SerExpression::encode_nested(uses_y), "", false},
      {"constraint", "", SerConstraintCollection::from_collection(cc).encode_to_vec(), false},
      {"objective on x only", SerExpression::encode_nested(x.mul_scalar(3).value()), "", true},
  };
  for (const Case& c : cases) {
    SerModel m;
    m.objective = c.objective;
    m.constraints = c.constraints;
    m.environment = small_env;
    m.sense = "Minimize";
    auto decoded = SerModel::decode(m.encode_to_vec());
    EXPECT_EQ(decoded.ok(), c.accepted) << c.what;
    if (!decoded.ok()) {
      EXPECT_EQ(decoded.error().kind(), ErrorKind::Decoding) << c.what;
    }
  }
}

// A higher-order entry needs three ids or more.
TEST(HigherOrderEntries, FewerThanThreeIdsAreRefused) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  for (const char* n : {"a", "b", "c"}) (void)add_var(env, n);
  for (std::uint32_t len : {0u, 1u, 2u, 3u}) {
    SerExpression h;
    h.ho_size = 1;
    h.ho_lens = {len};
    h.ho_indices = {0, 1, 2};
    h.ho_values = {1.0};
    auto r = SerExpression::decode_v0(h.encode_to_vec(), env);
    EXPECT_EQ(r.ok(), len == 3) << len;
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind(), ErrorKind::Decoding) << len;
    }
    if (r.ok()) {
      Expression want(env);
      want.higher_order_part().entry(std::vector<VarId>{0, 1, 2}) = 1.0;
      EXPECT_TRUE(Expression::equal_contents(*r, want));
      Expression other(env);
      other.higher_order_part().entry(std::vector<VarId>{0, 1, 2}) = 2.0;
      EXPECT_FALSE(Expression::equal_contents(*r, other));
    }
  }
}

}  // namespace
}  // namespace ov
