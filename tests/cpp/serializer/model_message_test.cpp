/*
 * Tests the constraint collection and model messages and the model content hash. CollectionMessage
 * encodes collections built in code as well as hand-built parallel lists, then checks keys,
 * generated names, merging of repeated names and the errors the reader reports. The model tests go
 * through SerModel directly and through the versioned, optionally compressed blob, covering sense
 * spellings, fresh environments on each decode and ids the environment lacks. The hash tests pin
 * fixed values and show which changes move the hash and which leave it alone.
 */
#include <gtest/gtest.h>

#include "../core/model/model_fixture.h"
#include "serializer/envelope.h"
#include "serializer/hashing/model.h"
#include "serializer/model.h"
#include "serializer/versionize.h"
#include "serializer/versions/v0/constraint.h"
#include "serializer/versions/v0/environment.h"
#include "serializer/versions/v0/expression.h"
#include "serializer_test_util.h"

namespace ov {
namespace {

using serializer_test::bytes;
using serializer_test::hex;
using testing_support::add_var;
using testing_support::constraint;
using testing_support::dump;
using testing_support::keys_of;
using testing_support::linear;

class CollectionMessage : public ::testing::Test {
 protected:
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y");

  // Decodes against the fixture environment and unwraps the result, so a decode error fails the
  // calling test.
  ConstraintCollection decode(const std::string& b) { return SerConstraintCollection::decode(b, env).value(); }
};

TEST_F(CollectionMessage, ListsAndRoundTrip) {
  ConstraintCollection cc;
  cc.add_constraint(constraint(linear(env, {{x, 1}, {y, 2}}), Comparator::Le, 3, "c1")).expect();
  cc.add_constraint(constraint(linear(env, {{x, 1}}), Comparator::Eq, 1, "eq")).expect();
  // With no name given, the collection generates "c2", the next name after the two already
  // present, as the expected names below show.
  cc.add_constraint(constraint(linear(env, {{y, 1}}), Comparator::Ge, 0)).expect();  // generated name
  SerConstraintCollection m = SerConstraintCollection::from_collection(cc);
  // The comparators appear as codes 0, 1 and 2 for Le, Eq and Ge, in insertion order.
  EXPECT_EQ(m.comparators, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(m.names, (std::vector<std::string>{"c1", "eq", "c2"}));
  std::string b = m.encode_to_vec();
  // Only a fixed run of bytes is searched for inside the blob, so other fields may sit around it.
  EXPECT_NE(b.find(bytes({0x1A, 0x03, 0x00, 0x01, 0x02, 0x22, 0x02, 'c', '1', 0x22, 0x02, 'e', 'q'})),
            std::string::npos);
  ConstraintCollection back = decode(b);
  EXPECT_EQ(keys_of(back), (std::vector<std::string>{"c1", "eq", "c2"}));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(Constraint::eq(back.at_index(i).value, cc.at_index(i).value));
    // After decoding, even the generated name "c2" is no longer marked as automatic.
    EXPECT_FALSE(back.at_index(i).value.auto_name());
  }
  // An empty collection writes no bytes, and an empty payload decodes to an empty collection.
  EXPECT_EQ(SerConstraintCollection::from_collection(ConstraintCollection()).encode_to_vec(), "");
  EXPECT_EQ(decode("").size(), 0u);
}

TEST_F(CollectionMessage, KeysThatDifferFromNamesSurvive) {
  ConstraintCollection cc;
  cc.add_constraint(constraint(linear(env, {{x, 1}}), Comparator::Le, 1, "a")).expect();
  cc.add_constraint(constraint(linear(env, {{y, 1}}), Comparator::Le, 2, "b")).expect();
  // Item assignment: key "a" now holds a constraint named "b".
  cc.set_constraint("a", constraint(linear(env, {{y, 3}}), Comparator::Ge, 4, "b")).expect();
  ConstraintCollection back = decode(SerConstraintCollection::from_collection(cc).encode_to_vec());
  // Keys come back in their original order and each keeps the constraint it held, so key "a" has
  // rhs 4 and key "b" has rhs 2.
  EXPECT_EQ(keys_of(back), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(back.at_index(0).value.rhs(), 4.0);
  EXPECT_EQ(back.at_index(1).value.rhs(), 2.0);
}

TEST_F(CollectionMessage, ReaderRules) {
  SerConstraintCollection m;
  // Appends one entry to each of the four parallel lists, keeping them aligned by position.
  auto push = [&](Expression lhs, std::uint32_t code, double rhs, std::string name) {
    m.lhsides.push_back(SerExpression::encode_nested(lhs));
    m.comparators.push_back(code);
    m.rhsides.push_back(rhs);
    m.names.push_back(std::move(name));
  };
  push(linear(env, {{x, 1}}, 2.0), 0, 5, "first");
  // The name "<NN>" is not kept: the decoded constraint gets a generated name, starting with "c",
  // that also serves as its key.
  push(linear(env, {{y, 1}}), 1, 1, "<NN>");
  // A second "first" replaces the earlier one in place at index 0, so the collection ends with two
  // constraints.
  push(linear(env, {{x, 1}, {y, 1}}), 2, 7, "first");
  ConstraintCollection back = decode(m.encode_to_vec());
  ASSERT_EQ(back.size(), 2u);
  const Constraint& first = back.at_index(0).value;
  EXPECT_EQ(first.rhs(), 7.0);  // the later entry replaced it in place
  EXPECT_EQ(first.comparator(), Comparator::Ge);
  const Constraint& generated = back.at_index(1).value;
  EXPECT_TRUE(generated.auto_name());
  EXPECT_EQ(back.at_index(1).key, generated.name());
  EXPECT_EQ(generated.name().rfind("c", 0), 0u);

  SerConstraintCollection constant;
  // The lhs is x + 2 with rhs 5; the reader moves the offset across, so the constraint reads with
  // rhs 3 and a zero offset.
  constant.lhsides = {SerExpression::encode_nested(linear(env, {{x, 1}}, 2.0))};
  constant.rhsides = {5};
  constant.comparators = {0};
  constant.names = {"k"};
  ConstraintCollection decoded = decode(constant.encode_to_vec());
  const Constraint& k = decoded.at_index(0).value;
  EXPECT_EQ(k.rhs(), 3.0);
  EXPECT_EQ(k.lhs().offset(), 0.0);

  // With no names, the reader yields no constraints, even though the other lists still hold one
  // entry each.
  constant.names.clear();
  EXPECT_EQ(decode(constant.encode_to_vec()).size(), 0u);
}

TEST_F(CollectionMessage, FailuresOfTheContent) {
  SerConstraintCollection m;
  m.lhsides = {""};
  m.rhsides = {1};
  m.comparators = {3};
  m.names = {"k"};
  // Comparator code 3 lies outside the three known codes and raises an internal failure with this
  // exact message.
  testing_support::expect_internal_failure([&] { (void)decode(m.encode_to_vec()); },
                                           "internal error: entered unreachable code: undefined comparator '3'");
  m.comparators = {0};
  // With a valid comparator, the name "nan_name" makes decoding throw InputFailure.
  m.names = {"nan_name"};
  EXPECT_THROW((void)decode(m.encode_to_vec()), InputFailure);
  // A comparator written with the 32-bit wire type is rejected as an error result, not an
  // exception.
  auto r = SerConstraintCollection::decode(bytes({0x1D, 0, 0, 0, 0}), env);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "decoding failed: failed to decode Protobuf message: SerConstraintCollection.comparators: invalid wire "
            "type: ThirtyTwoBit (expected Varint)");
  // A name that is not valid UTF-8 is also an error result, and its message names the field.
  auto bad_names = SerConstraintCollection::decode(bytes({0x22, 0x01, 0xC0}), env);
  ASSERT_FALSE(bad_names.ok());
  EXPECT_EQ(bad_names.error().message(),
            "decoding failed: failed to decode Protobuf message: SerConstraintCollection.names: invalid string "
            "value: data is not UTF-8 encoded");
}

// ---- Models ----

Model sample_model() {
  // x is added with the default type, y as integer and z as real; the objective 1.5·x·y − 1.5·x·z
  // and the constraint cap use all three.
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Variable y = add_var(env, "y", Vtype::Integer);
  Variable z = add_var(env, "z", Vtype::Real);
  Model m = Model::with_environment(std::string("knap"), Sense::Max, env);
  m.set_objective(x.mul_var(y).value().mul_scalar(1.5).sub(x.mul_var(z).value().mul_scalar(1.5)).value());
  m.constraints().add_constraint(constraint(linear(env, {{x, 1}, {y, 2}}), Comparator::Le, 3, "cap")).expect();
  return m;
}

// Turns a decode into one string so a test can compare success ("<ok>") and each error message the
// same way.
std::string model_error(const std::string& b) {
  auto r = SerModel::decode(b);
  return r.ok() ? "<ok>" : r.error().message();
}

TEST(ModelMessage, RoundTrip) {
  Model m = sample_model();
  SerModel s = SerModel::from_model(m);
  EXPECT_EQ(s.sense, "Maximize");
  // Both the compressed and the uncompressed blob must decode to the same model.
  for (auto compress : {std::optional<bool>(true), std::optional<bool>(false)}) {
    std::string blob = serialize::encode_model(m, compress, std::nullopt).value();
    auto payload = read_compressed(read_versioned(blob)).value();
    Model back = versionize::decode_model(payload).value();
    EXPECT_EQ(back.name(), "knap");
    EXPECT_EQ(back.sense(), Sense::Max);
    EXPECT_EQ(dump(back.objective()), dump(m.objective()));
    EXPECT_EQ(keys_of(back.constraints()), std::vector<std::string>{"cap"});
    // Decoding builds a new environment with its own id but equal contents, and the content hash
    // matches the original.
    EXPECT_NE(back.environment().id(), m.environment().id());
    EXPECT_TRUE(back.environment().equal_contents(m.environment()));
    EXPECT_EQ(hashing::hash_model(back).value(), hashing::hash_model(m).value());
    // A version-1 envelope reads with the same reader.
    payload.version = FormatVersion::V1;
    EXPECT_TRUE(versionize::decode_model(payload).ok());
  }
  // A bare message with field 1 is not an envelope and reads as a payload.
  std::string bare = s.encode_to_vec();
  auto payload = read_compressed(read_versioned(bare)).value();
  EXPECT_FALSE(payload.version.has_value());
  EXPECT_EQ(versionize::decode_model(payload).value().name(), "knap");
}

TEST(ModelMessage, Fields) {
  // A model with no objective and no constraints leaves both fields empty, so nothing is written
  // for them and the encoding starts at the next field present.
  SerModel s = SerModel::from_model(Model::make(std::nullopt, Sense::Min));
  EXPECT_EQ(s.objective, "");
  EXPECT_EQ(hex(s.encode_to_vec()).substr(0, 2), "1A");  // no objective, no constraints
  // The short spelling "Max" is accepted on decode and written back as "Maximize".
  s.sense = "Max";
  s.name.clear();
  Model back = SerModel::decode(s.encode_to_vec()).value();
  EXPECT_EQ(back.sense(), Sense::Max);
  EXPECT_EQ(back.name(), "");
  EXPECT_EQ(SerModel::from_model(back).sense, "Maximize");

  std::string blob = SerModel::from_model(sample_model()).encode_to_vec();
  Model a = SerModel::decode(blob).value();
  Model b = SerModel::decode(blob).value();
  // Each decode of the same bytes makes its own environment, so the two environment ids differ.
  EXPECT_NE(a.environment().id(), b.environment().id());
}

TEST(ModelMessage, Failures) {
  SerModel s = SerModel::from_model(sample_model());
  s.sense = "minimize";
  // "minimize" in lower case does not match any sense spelling.
  EXPECT_EQ(model_error(s.encode_to_vec()), "decoding failed: Matching variant not found");
  s.environment = bytes({0x00});  // broken too: the sense is reported first
  EXPECT_EQ(model_error(s.encode_to_vec()), "decoding failed: Matching variant not found");
  // An empty sense fails the same way.
  s.sense.clear();
  EXPECT_EQ(model_error(s.encode_to_vec()), "decoding failed: Matching variant not found");
  s.sense = "Minimize";
  // Once the sense is valid, the broken environment is reported as an invalid tag 0.
  EXPECT_EQ(model_error(s.encode_to_vec()), "decoding failed: failed to decode Protobuf message: invalid tag value: 0");
  EXPECT_EQ(model_error(bytes({0x22, 0x01, 0xFF})),
            "decoding failed: failed to decode Protobuf message: SerModel.name: invalid string value: data is not "
            "UTF-8 encoded");
  EXPECT_EQ(model_error(bytes({0x08, 0x01})),
            "decoding failed: failed to decode Protobuf message: SerModel.objective: invalid wire type: Varint "
            "(expected LengthDelimited)");
  SerConstraintCollection cc;
  cc.lhsides = {""};
  cc.rhsides = {0};
  cc.comparators = {3};
  cc.names = {"k"};
  SerModel bad = SerModel::from_model(sample_model());
  bad.constraints = cc.encode_to_vec();
  // A bad comparator nested in the constraints throws InputFailure out of SerModel::decode rather
  // than returning an error.
  EXPECT_THROW((void)SerModel::decode(bad.encode_to_vec()), InputFailure);
}

TEST(ModelMessage, PartsThatUseIdsTheEnvironmentLacks) {
  // Environments of sample_model's x (id 0) alone, and of x and z (ids 0
  // and 2) with a hole where y was; the objective and the constraint use y.
  SerEnvironment only_x;
  only_x.binary = {0};
  only_x.binary_names = {"x"};
  only_x.varcount = 1;
  only_x.variables_len = 1;
  SerEnvironment with_hole = only_x;
  with_hole.binary = {0, 2};
  with_hole.binary_names = {"x", "z"};
  with_hole.varcount = 2;
  with_hole.variables_len = 3;
  const char* objective = "decoding failed: the objective uses variable id 1, which the environment does not hold";
  const char* cap = "decoding failed: the constraint 'cap' uses variable id 1, which the environment does not hold";
  // The same two failures hold whether y's id lies past the end or falls in the hole.
  for (const SerEnvironment* env : {&only_x, &with_hole}) {
    SerModel s = SerModel::from_model(sample_model());
    s.environment = env->encode_to_vec();
    // The objective is checked before the constraints, so its error is reported first; clearing it
    // exposes the constraint's error.
    EXPECT_EQ(model_error(s.encode_to_vec()), objective);
    s.objective.clear();
    EXPECT_EQ(model_error(s.encode_to_vec()), cap);
  }
}

// ---- Content hash ----

TEST(ModelHash, Vectors) {
  Model empty = Model::make(std::nullopt, Sense::Min);
  // Fixed hash values; the sense alone changes the hash of an otherwise empty model.
  EXPECT_EQ(hashing::hash_model(empty).value(), 0xA21E26E12C9B727Cull);
  empty.set_sense(Sense::Max);
  EXPECT_EQ(hashing::hash_model(empty).value(), 0x9BF9BD38C4AE3C59ull);

  Model one = Model::make(std::nullopt, Sense::Min);
  Variable x = one.add_variable("x", Vtype::Binary, std::nullopt).value();
  one.set_objective(linear(one.environment(), {{x, 1}}));
  EXPECT_EQ(hashing::hash_model(one).value(), 0x34064ED669229927ull);

  Variable y = one.add_variable("y", Vtype::Binary, std::nullopt).value();
  one.constraints()
      .add_constraint(constraint(linear(one.environment(), {{x, 1}, {y, 2}}), Comparator::Le, 3, "c1"))
      .expect();
  // The canonical bytes of the collection are pinned exactly, alongside the hash of the model
  // holding it.
  EXPECT_EQ(hex(hashing::constraints::canonical_bytes(one.constraints()).value()),
            "0A 18 08 02 12 02 01 01 22 10 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40 12 08 00 00 00 00 00 00 "
            "08 40 1A 01 00 22 02 63 31");
  EXPECT_EQ(hashing::hash_model(one).value(), 0x58AEE959A3DFAF28ull);
}

TEST(ModelHash, WhatTheValueDependsOn) {
  Model m = sample_model();
  const std::uint64_t h = hashing::hash_model(m).value();
  // A deep clone hashes the same as its source.
  EXPECT_EQ(hashing::hash_model(m.deep_clone()).value(), h);
  // Keys do not enter, only the constraints' own names.
  Model renamed_key = m.deep_clone();
  // The test clones cap, removes it, adds a placeholder under key "zz" and then stores the clone
  // under "zz". The key changes while the constraint and its name "cap" stay, so the hash must not
  // move.
  Constraint c = renamed_key.constraints().at_index(0).value.clone();
  renamed_key.constraints().remove("cap").expect();
  renamed_key.constraints().add_constraint(constraint(linear(renamed_key.environment(), {}), Comparator::Le, 0, "zz"))
      .expect();
  renamed_key.constraints().set_constraint("zz", std::move(c)).expect();
  EXPECT_EQ(hashing::hash_model(renamed_key).value(), h);
  Model inverted = m.deep_clone();
  // Inverting x adds a variable to the environment, and the hash changes.
  inverted.get_variable("x").value().invert().expect();
  EXPECT_NE(hashing::hash_model(inverted).value(), h);
  Model sense = m.deep_clone();
  // The sense alone changes the hash.
  sense.set_sense(Sense::Min);
  EXPECT_NE(hashing::hash_model(sense).value(), h);
}

TEST(ModelHash, HigherOrderTermsInAnyOrder) {
  Model a = Model::make(std::nullopt, Sense::Min);
  // Four integer variables p, q, r and s; b is cloned before any terms are set, so both models
  // start with the same environment.
  for (const char* n : {"p", "q", "r", "s"}) a.add_variable(n, Vtype::Integer, std::nullopt).expect();
  Model b = a.deep_clone();
  a.objective().higher_order_part().entry(std::vector<VarId>{0, 1, 2}) = 1.0;
  a.objective().higher_order_part().entry(std::vector<VarId>{1, 2, 3}) = 2.0;
  b.objective().higher_order_part().entry(std::vector<VarId>{3, 1, 2}) = 2.0;
  b.objective().higher_order_part().entry(std::vector<VarId>{2, 1, 0}) = 1.0;
  // a and b hold the same two terms with ids and insertion order permuted, and they must hash the
  // same.
  EXPECT_EQ(hashing::hash_model(a).value(), hashing::hash_model(b).value());
}

}  // namespace
}  // namespace ov
