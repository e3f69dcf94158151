/*
 * Tests the pass that swaps each bounded integer variable for binary bit variables with weights
 * plus a fixed offset, together with its backward step. The forward tests cover the weight lists,
 * bit naming, the order bits enter the environment, the constant folded into the objective, and
 * the integers it refuses. The backward tests check that bit columns fold into one integer column
 * per recorded integer and that rows made equal by this merge with their counts added. They also
 * check which error comes first, and that names removed by the next step can be skipped without
 * changing the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "pass_fixture.h"
#include "transform/passes/transformation/integer_to_binary.h"
#include "transform/passes/transformation/le_to_eq.h"

namespace ov::transform {
namespace {

using namespace testing;

TEST(IntegerToBinary, Weights) {
  using W = std::vector<std::uint64_t>;
  // Weights double from 1 while their sum stays within n, and the last weight is what is left, so
  // in every case here they sum to n: for 10, 1 + 2 + 4 = 7 and the remainder 3 follows; for 7 no
  // remainder is needed.
  EXPECT_EQ(bit_weights(1), (W{1}));
  EXPECT_EQ(bit_weights(2), (W{1, 1}));
  EXPECT_EQ(bit_weights(3), (W{1, 2}));
  EXPECT_EQ(bit_weights(5), (W{1, 2, 2}));
  EXPECT_EQ(bit_weights(7), (W{1, 2, 4}));
  EXPECT_EQ(bit_weights(8), (W{1, 2, 4, 1}));
  EXPECT_EQ(bit_weights(10), (W{1, 2, 4, 3}));
  // A range of zero needs no bits.
  EXPECT_TRUE(bit_weights(0).empty());
}

// Wraps the backward step as the mapping expect_exact takes; the shared pointer keeps the record
// alive in every copy of the lambda.
Backwards bits_backwards(std::shared_ptr<const IntegerToBinaryInfo> e) {
  return [e](Solution s) {
    EXPECT_TRUE(integer_to_binary_backwards(s, *e).ok());
    return s;
  };
}

TEST(IntegerToBinary, ExpansionIsExactWithSignedOffsetsAndConstants) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  // a spans 3..10, a range of 7, so bits 1, 2, 4 with offset 3; b spans −3..1, range 4, so three
  // bits 1, 2, 1; c is fixed at 2 and gets no bits, only its offset.
  Variable a = add_int(env, "a", 3, 10);
  Variable x = add_var(env, "x");
  Variable b = add_int(env, "b", -3, 1);
  Variable c = add_int(env, "c", 2, 2);
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  Expression obj = linear(env, {{a, 1.0}, {b, -2.0}, {c, 1.0}, {x, 1.0}});
  // Products a·b and b² make the substitution multiply offsets with bits and with each other,
  // which the objective's constant then shows.
  obj.quadratic_part().entry(a.id(), b.id()) = 1.0;
  obj.quadratic_part().entry(b.id(), b.id()) = 1.0;
  m.set_objective(std::move(obj));
  ASSERT_TRUE(m.constraints().add_constraint(constraint(linear(env, {{a, 1.0}, {b, 1.0}, {x, 3.0}}), Comparator::Le, 6.0)).ok());
  Model before = m.deep_clone();

  auto e = std::make_shared<const IntegerToBinaryInfo>(integer_to_binary(m).expect());
  // Only the three integers are recorded; x is left as it was.
  ASSERT_EQ(e->varmap.size(), 3u);
  EXPECT_EQ(e->varmap.at_index(0).key, "a");
  EXPECT_EQ(*e->offsetmap.find("a"), 3);
  std::vector<std::pair<std::string, std::uint64_t>> bits;
  for (const auto& [bit, w] : *e->varmap.find("a")) bits.emplace_back(bit, w);
  EXPECT_EQ(bits, (std::vector<std::pair<std::string, std::uint64_t>>{{"a_b0", 1}, {"a_b1", 2}, {"a_b2", 4}}));
  EXPECT_EQ(*e->offsetmap.find("b"), -3);
  EXPECT_EQ(e->varmap.find("b")->size(), 3u);
  EXPECT_EQ(e->varmap.at_index(2).key, "c");
  EXPECT_TRUE(e->varmap.find("c")->empty());
  EXPECT_EQ(*e->offsetmap.find("c"), 2);
  // The integers themselves leave the environment once replaced, even c, which has no bits.
  EXPECT_FALSE(env.contains("a"));
  EXPECT_FALSE(env.contains("c"));
  // Bits are created integer by integer in environment order.
  std::vector<std::string> order;
  for (const Variable& v : env.variables()) order.push_back(v.name().expect());
  EXPECT_EQ(order, (std::vector<std::string>{"x", "a_b0", "a_b1", "a_b2", "b_b0", "b_b1", "b_b2"}));
  EXPECT_EQ(m.objective().offset(), 3.0 - 9.0 + 9.0 + 6.0 + 2.0);  // a, a·b, b², -2b, c at the offsets
  expect_exact(before, m, bits_backwards(e));
}

TEST(IntegerToBinary, RefusedVariables) {
  struct Case {
    BoundsRequest bounds;
    ErrorKind kind;
    std::string text;
  };
  const double big = 9007199254740992.0;  // 2^53
  std::vector<Case> cases{
      {{Bound::value(0), Bound::unbounded()}, ErrorKind::Internal,
       "Integer variable 'v' cannot be unbounded at upper for this pass."},
      {{Bound::unbounded(), Bound::value(0)}, ErrorKind::Internal,
       "Integer variable 'v' cannot be unbounded at lower for this pass."},
      {{Bound::unbounded(), Bound::unbounded()}, ErrorKind::Internal,
       "Integer variable 'v' cannot be unbounded at lower and upper for this pass."},
      {{Bound::value(-big), Bound::value(0)}, ErrorKind::TransformationPass, "'v' has a range of 2^53"},
      {{Bound::value(0), Bound::value(2 * big)}, ErrorKind::TransformationPass, "'v' has a bound beyond 2^53"},
      {{Bound::value(3), Bound::value(1)}, ErrorKind::TransformationPass, "'v' has an upper bound below"},
  };
  for (const Case& c : cases) {
    SharedEnvironment env = SharedEnvironment::new_empty();
    // Each case builds a fresh environment holding only 'v' with that case's bounds; errors are
    // matched by kind and by a substring of the message.
    env.add_variable("v", Vtype::Integer, c.bounds).expect();
    Model m = Model::with_environment(std::nullopt, Sense::Min, env);
    auto [kind, text] = error_of(integer_to_binary(m));
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
  SharedEnvironment env = SharedEnvironment::new_empty();
  // v in 0..3 needs bits v_b0 and v_b1; v_b1 already exists, so the pass stops with
  // VariableExists.
  add_int(env, "v", 0, 3);
  add_var(env, "v_b1");
  Model m = Model::with_environment(std::nullopt, Sense::Min, env);
  EXPECT_EQ(error_of(integer_to_binary(m)).first, ErrorKind::VariableExists);
}

TEST(IntegerToBinary, BackwardsFoldsBitsAndMergesSamples) {
  // Hand-built record: x = 3 + b0 + 2·b1 + 2·b2, and k is the constant −4 with no bits.
  IntegerToBinaryInfo e;
  OrderedMap<std::string, std::uint64_t> x_bits;
  x_bits.insert("x_b0", 1);
  x_bits.insert("x_b1", 2);
  x_bits.insert("x_b2", 2);
  e.varmap.insert("x", std::move(x_bits));
  e.offsetmap.insert("x", 3);
  e.varmap.insert("k", {});
  e.offsetmap.insert("k", -4);
  Solution s(Sense::Min);
  s.samples.insert("x_b0", SampleColumn(ColumnKind::Binary, {1, 1, 0}));
  s.samples.insert("y", SampleColumn(ColumnKind::Binary, {0, 0, 0}));
  s.samples.insert("x_b1", SampleColumn(ColumnKind::Binary, {1, 0, 0}));
  s.samples.insert("x_b2", SampleColumn(ColumnKind::Binary, {0, 1, 1}));
  s.counts = {1, 2, 4};
  // Rows 0 and 1 both give x = 3 + 1 + 2 = 6 and row 2 gives 3 + 2 = 5; with y all zero the first
  // two rows become equal and merge, giving counts 1 + 2 = 3 and 4.
  ASSERT_TRUE(integer_to_binary_backwards(s, e).ok());
  // Bit columns vanish, y keeps its place, and the integers follow in record order.
  EXPECT_EQ(column_names(s), (std::vector<std::string>{"y", "x", "k"}));
  EXPECT_EQ(s.samples.find("x")->values(), (std::vector<double>{6, 5}));
  EXPECT_EQ(s.samples.find("x")->kind(), ColumnKind::Integer);
  EXPECT_EQ(s.samples.find("k")->values(), (std::vector<double>{-4, -4}));
  EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{3, 4}));

  // Only x_b0 is present, so the error names the first recorded bit not found.
  Solution missing(Sense::Min);
  missing.samples.insert("x_b0", SampleColumn(ColumnKind::Binary, {1}));
  missing.counts = {1};
  Status st = integer_to_binary_backwards(missing, e);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind(), ErrorKind::TransformationPass);
  EXPECT_EQ(st.error().message(),
            "error in Transformation pass 'integer-to-binary': No entry for variable 'x_b1' in solution.");
}

// A sum that no integer holds is reported only when every bit column was
// found; an integer's own column keeps its place and takes the sum.
TEST(IntegerToBinary, BackwardsErrorsComeInOrderAndNamesKeepTheirPlace) {
  // Two integers, each a single bit of weight 1 at offset 0.
  IntegerToBinaryInfo e;
  for (const char* name : {"x", "z"}) {
    OrderedMap<std::string, std::uint64_t> bits;
    bits.insert(std::string(name) + "_b0", 1);
    e.varmap.insert(name, std::move(bits));
    e.offsetmap.insert(name, 0);
  }
  const std::string unformed = "error in Transformation pass 'integer-to-binary': the values of integer variable 'x' "
                               "cannot be formed from its bit columns: ";
  // x_b0 holds 0.5, which the backward step reports as a value x cannot be formed from.
  Solution half(Sense::Min);
  half.samples.insert("x_b0", SampleColumn(ColumnKind::Real, {0.5}));
  half.samples.insert("z_b0", SampleColumn(ColumnKind::Binary, {1}));
  half.counts = {1};
  Solution also_missing = half.clone();
  (void)also_missing.remove_var("z_b0");

  Status st = integer_to_binary_backwards(half, e);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message().rfind(unformed, 0), 0u) << st.error().message();
  // With z_b0 gone as well, the missing column is what gets reported, not the fraction in x.
  st = integer_to_binary_backwards(also_missing, e);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "error in Transformation pass 'integer-to-binary': No entry for variable 'z_b0' in solution.");

  Solution named(Sense::Min);
  // A column already named x is overwritten in place by the formed value 1 and takes the Integer
  // kind.
  named.samples.insert("x", SampleColumn(ColumnKind::Real, {9}));
  named.samples.insert("x_b0", SampleColumn(ColumnKind::Binary, {1}));
  named.samples.insert("y", SampleColumn(ColumnKind::Binary, {0}));
  named.samples.insert("z_b0", SampleColumn(ColumnKind::Binary, {0}));
  named.counts = {1};
  ASSERT_TRUE(integer_to_binary_backwards(named, e).ok());
  EXPECT_EQ(column_names(named), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(named.samples.find("x")->kind(), ColumnKind::Integer);
  EXPECT_EQ(named.samples.find("x")->values(), (std::vector<double>{1}));
  EXPECT_EQ(named.samples.find("z")->values(), (std::vector<double>{0}));
}

// Leaving out an integer that the next step removes (as the slack removal
// after this pass does) gives the same solution, column order and error as
// forming it: with samples that differ only in the removed integer's bits,
// bits that are not binary, a missing bit, a column already under that name,
// and sums too large to be exact.
TEST(IntegerToBinary, LeavingOutColumnsRemovedNextChangesNothing) {
  // Record builder: x = −1 + b0 + 2·b1, s with the same bits at offset slack_offset, and k, a
  // bitless constant at that same offset.
  auto record = [](std::int64_t slack_offset) {
    IntegerToBinaryInfo e;
    // A constant integer has no bits; its offset alone decides its column.
    e.varmap.insert("k", OrderedMap<std::string, std::uint64_t>());
    e.offsetmap.insert("k", slack_offset);
    for (const char* name : {"x", "s"}) {
      OrderedMap<std::string, std::uint64_t> bits;
      bits.insert(std::string(name) + "_b0", 1);
      bits.insert(std::string(name) + "_b1", 2);
      e.varmap.insert(name, std::move(bits));
    }
    e.offsetmap.insert("x", -1);
    e.offsetmap.insert("s", slack_offset);
    return e;
  };
  auto base = [] {
    // Five rows; x comes to 0, 1, 0, 1, 1 and, at offset 0, s to 2, 1, 1, 1, 2.
    Solution s(Sense::Min);
    s.samples.insert("y", SampleColumn(ColumnKind::Binary, {0, 1, 0, 1, 1}));
    s.samples.insert("x_b0", SampleColumn(ColumnKind::Binary, {1, 0, 1, 0, 0}));
    s.samples.insert("x_b1", SampleColumn(ColumnKind::Binary, {0, 1, 0, 1, 1}));
    s.samples.insert("s_b0", SampleColumn(ColumnKind::Binary, {0, 1, 1, 1, 0}));
    s.samples.insert("s_b1", SampleColumn(ColumnKind::Binary, {1, 0, 0, 0, 1}));
    s.counts = {1, 2, 3, 4, 5};
    s.obj_values = std::vector<double>{10, 20, 30, 40, 50};
    return s;
  };
  struct Case {
    const char* what;
    std::function<void(Solution&)> edit;
    std::int64_t slack_offset = 0;
  };
  // The last two cases only move the offset of s and k: int64 max pushes their sums past 2^53,
  // while 2^53 − 4 plus at most 3 stays just under it.
  const Case cases[] = {
      {"rows equal but for the removed integer's bits", [](Solution&) {}},
      {"a fractional bit", [](Solution& s) { s.samples.insert("s_b0", SampleColumn(ColumnKind::Real, {0, 0.5, 1, 1, 0})); }},
      {"a whole bit that is not binary",
       [](Solution& s) { s.samples.insert("s_b1", SampleColumn(ColumnKind::Integer, {1, 0, 0, 0, 1})); }},
      {"a missing bit", [](Solution& s) { (void)s.remove_var("s_b1"); }},
      {"a column under the integer's name",
       [](Solution& s) { s.samples.insert("s", SampleColumn(ColumnKind::Real, {7, 7, 7, 7, 7})); }},
      {"sums beyond 2^53", [](Solution&) {}, std::numeric_limits<std::int64_t>::max()},
      {"sums just below 2^53", [](Solution&) {}, (std::int64_t{1} << 53) - 4},
  };
  const std::vector<std::string> removed{"s", "k"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const IntegerToBinaryInfo e = record(c.slack_offset);
    Solution formed = base();
    c.edit(formed);
    Solution left_out = formed.clone();
    // One copy forms every integer and then drops s and k; the other also hands the list to the
    // backward step. Both must agree on success, error text, samples and column order.
    Status a = integer_to_binary_backwards(formed, e);
    if (a.ok()) a = le_to_eq_backwards(formed, removed);
    Status b = integer_to_binary_backwards(left_out, e, removed);
    if (b.ok()) b = le_to_eq_backwards(left_out, removed);
    ASSERT_EQ(a.ok(), b.ok());
    if (!a.ok()) {
      EXPECT_EQ(a.error().message(), b.error().message());
      continue;
    }
    EXPECT_TRUE(formed.eq(left_out));
    EXPECT_EQ(column_names(formed), column_names(left_out));
  }
  // Rows 0 and 2, and row 4 with rows 1 and 3, differ only in the bits of
  // "s": once those are gone they fold into their first rows.
  Solution s = base();
  ASSERT_TRUE(integer_to_binary_backwards(s, record(0), removed).ok());
  ASSERT_TRUE(le_to_eq_backwards(s, removed).ok());
  EXPECT_EQ(column_names(s), (std::vector<std::string>{"y", "x"}));
  // Rows 0 and 2 merge to count 1 + 3 = 4, and rows 1, 3 and 4 to 2 + 4 + 5 = 11.
  EXPECT_EQ(s.counts, (std::vector<std::uint64_t>{4, 11}));
  // Each merged row keeps the objective value of its first row.
  EXPECT_EQ(*s.obj_values, (std::vector<double>{10, 20}));
  // -1 + 1 is +0.0, which merging tells apart from -0.0.
  EXPECT_EQ(s.samples.find("x")->values(), (std::vector<double>{0, 1}));
  EXPECT_FALSE(std::signbit(s.samples.find("x")->values()[0]));
}

}  // namespace
}  // namespace ov::transform
