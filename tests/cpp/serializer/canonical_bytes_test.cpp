/*
 * Checks the canonical byte forms that the hashing layer builds for expressions and environments.
 * It pins exact layouts for linear, quadratic and inverted-binary terms, and shows that the bytes
 * do not depend on the order in which terms or variables were stored. It also checks the error for
 * an expression that names a removed variable. Expected bytes are built with the shared byte
 * helpers and compared as hex, so a mismatch shows readable digits.
 */
#include <gtest/gtest.h>

#include "../core/expression/expression_fixture.h"
#include "serializer/hashing/env.h"
#include "serializer/hashing/expr.h"
#include "serializer/versions/v0/environment.h"
#include "serializer_test_util.h"

namespace ov {
namespace {

using serializer_test::bytes;
using serializer_test::f64_bytes;
using serializer_test::hex;
using testing_support::add_var;

// Unwraps the result of canonical_bytes; it is used only for expressions that are expected to
// encode.
std::string expr_bytes(const Expression& e) { return hashing::expr::canonical_bytes(e).value(); }

TEST(CanonicalBytes, ExpressionLayouts) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  // Added in this order, x, w and y take ids 0, 1 and 2, so lin uses ids 0 and 2 while quad uses
  // ids 0 and 1.
  Variable x = add_var(env, "x");
  Variable w = add_var(env, "w");
  Variable y = add_var(env, "y");
  // An expression with no terms gives no bytes.
  EXPECT_EQ(expr_bytes(Expression(env)), "");
  // lin is x + 1.5 + 3y.
  Expression lin = x.add_scalar(1.5).value().add(y.mul_scalar(3).value()).value();
  EXPECT_EQ(hex(expr_bytes(lin)), hex(bytes({0x08, 0x02, 0x12, 0x03, 0x01, 0x00, 0x01, 0x19}) + f64_bytes(1.5) +
                                      bytes({0x22, 0x18}) + f64_bytes(1.0) + f64_bytes(0.0) + f64_bytes(3.0)));
  // quad is 2·x·w.
  Expression quad = x.mul_var(w).value().mul_scalar(2.0);
  EXPECT_EQ(hex(expr_bytes(quad)),
            hex(bytes({0x08, 0x02, 0x12, 0x02, 0x01, 0x01, 0x22, 0x10}) + std::string(16, '\0') +
                bytes({0x28, 0x02, 0x32, 0x01, 0x00, 0x3A, 0x01, 0x01, 0x42, 0x08}) + f64_bytes(2.0) +
                bytes({0x4A, 0x01, 0x01})));
  // A cancelled entry keeps its row; a present part without entries writes quad_size alone.
  Expression zero(env);
  // Assigning 0.0 through entry(0, 1) still creates the quadratic entry, only with a zero value;
  // the test checks that its row appears in the bytes.
  zero.quadratic_part().entry(0, 1) = 0.0;
  EXPECT_NE(expr_bytes(zero).find(bytes({0x32, 0x01, 0x00})), std::string::npos);
  Expression empty_rows = x.mul_scalar(1).value();
  // Calling quadratic_part() without writing any entry is enough to make the part present.
  empty_rows.quadratic_part();
  EXPECT_EQ(hex(expr_bytes(empty_rows)), hex(bytes({0x08, 0x01, 0x12, 0x01, 0x01, 0x22, 0x08}) + f64_bytes(1.0) +
                                             bytes({0x28, 0x01})));
}

TEST(CanonicalBytes, InvertedBinariesAboveTheCountedVariables) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  // invert gives the inverted partner of x as a variable of its own.
  Variable nx = x.invert().value();
  // 3·~x alone: no counted variable, but the term still has its place.
  std::string b = expr_bytes(nx.mul_scalar(3).value());
  EXPECT_EQ(hex(b), hex(bytes({0x12, 0x02, 0x00, 0x01, 0x22, 0x10}) + f64_bytes(0.0) + f64_bytes(3.0)));
  // x + ~x puts both ids in the term list, each with coefficient 1.
  Expression both = x.add_var(nx).value();
  EXPECT_EQ(hex(expr_bytes(both)), hex(bytes({0x08, 0x01, 0x12, 0x02, 0x01, 0x01, 0x22, 0x10}) + f64_bytes(1.0) +
                                       f64_bytes(1.0)));
}

TEST(CanonicalBytes, HigherOrderTermsInIdOrder) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  // The four integer variables a to d take ids 0 to 3.
  for (const char* n : {"a", "b", "c", "d"}) add_var(env, n, Vtype::Integer);
  Expression e1(env);
  // e1 and e2 hold the same two terms written in a different order, and e2 writes one key as {3,
  // 2, 1} instead of {1, 2, 3}. Equal bytes show that neither the order of insertion nor the order
  // of ids within a key changes the result.
  e1.higher_order_part().entry(std::vector<VarId>{1, 2, 3}) = 2.0;
  e1.higher_order_part().entry(std::vector<VarId>{0, 1, 2}) = 1.0;
  Expression e2(env);
  e2.higher_order_part().entry(std::vector<VarId>{0, 1, 2}) = 1.0;
  e2.higher_order_part().entry(std::vector<VarId>{3, 2, 1}) = 2.0;
  EXPECT_EQ(hex(expr_bytes(e1)), hex(expr_bytes(e2)));
}

TEST(CanonicalBytes, RemovedVariableIsAnError) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable x = add_var(env, "x");
  Expression e = x.mul_scalar(2).value();
  // After this removal, e still names id 0, which no longer exists in the environment.
  env.remove_variable(x);
  // The result is checked with ok() instead of being unwrapped, because here encoding must fail.
  auto r = hashing::expr::canonical_bytes(e);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "variable does not exist: 0");
}

TEST(CanonicalBytes, EnvironmentLayouts) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  // An empty environment also gives no bytes.
  EXPECT_EQ(hashing::env::canonical_bytes(env), "");
  Variable x = add_var(env, "x");
  EXPECT_EQ(hex(hashing::env::canonical_bytes(env)), hex(bytes({0x10, 0x01, 0x1A, 0x01, 0x00, 0x3A, 0x01, 0x78})));
  // Inverting x adds its partner to the environment; the expected bytes differ from the ones just
  // above in a single byte.
  x.invert().expect();
  EXPECT_EQ(hex(hashing::env::canonical_bytes(env)), hex(bytes({0x10, 0x02, 0x1A, 0x01, 0x00, 0x3A, 0x01, 0x78})));

  SharedEnvironment gap = SharedEnvironment::new_empty();
  add_var(gap, "a");
  Variable removed = add_var(gap, "r");
  add_var(gap, "b");
  // Removing the middle variable leaves a gap at id 1, and only a and b are listed by name.
  gap.remove_variable(removed);
  EXPECT_EQ(hex(hashing::env::canonical_bytes(gap)),
            hex(bytes({0x10, 0x02, 0x1A, 0x02, 0x00, 0x01, 0x3A, 0x01, 'a', 0x3A, 0x01, 'b'})));

  SharedEnvironment three = SharedEnvironment::new_empty();
  add_var(three, "x");
  three.add_variable("y", Vtype::Integer, BoundsRequest{Bound::unbounded(), Bound::value(5)}).expect();
  three.add_variable("z", Vtype::Real, BoundsRequest{Bound::value(-1.5), Bound::value(2.5)}).expect();
  // plain is the ordinary v0 encoding of the same environment; the canonical bytes must equal it
  // without its last three bytes.
  std::string plain = SerEnvironment::from_environment(*three.read()).encode_to_vec();
  EXPECT_EQ(hex(hashing::env::canonical_bytes(three)), hex(plain.substr(0, plain.size() - 3)));  // no field 19

  // The order the environment keeps does not matter.
  Environment decoded = SerEnvironment::decode_v0(plain).value();
  // Decoding plain yields a separate Environment, which is moved into a new SharedEnvironment so
  // that the env hashing can take it.
  EXPECT_EQ(hashing::env::canonical_bytes(SharedEnvironment(std::move(decoded))),
            hashing::env::canonical_bytes(three));
}

}  // namespace
}  // namespace ov
