/*
 * Tests Model::adopt_expression and Model::adopt_constraint, which accept an expression or a
 * constraint built on another environment under one condition: each variable id it uses must name
 * a variable with the same name and vtype in the model's environment. Each case builds an
 * expression, adopts it and checks the outcome. On success the expression is rebound to the
 * model's environment; on failure a DifferentEnvironments error leaves its environment as it was.
 * In both cases the printed contents stay the same.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/model/model.h"
#include "model_fixture.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::constraint;
using testing_support::dump;

// An expression or a constraint enters a model only when its ids mean the
// same variables there.
class ModelAdopt : public ::testing::Test {
 protected:
  // The model's variables are x, a binary, and n, an integer, added in that order.
  Model model = Model::make("m", Sense::Min);
  Variable x = model.add_variable("x", Vtype::Binary, std::nullopt).expect();
  Variable n = model.add_variable("n", Vtype::Integer, std::nullopt).expect();
};

TEST_F(ModelAdopt, AcceptedOnlyWhenEveryUsedIdMeansTheSameVariable) {
  struct Case {
    const char* what;
    std::function<Expression(const Model&)> make;
    bool accepted;
  };
  // Adds the named variables to a fresh environment in list order, so their ids follow the list.
  auto on = [](SharedEnvironment env, std::initializer_list<std::pair<const char*, Vtype>> vars) {
    std::vector<Variable> out;
    for (const auto& [name, vtype] : vars) out.push_back(add_var(env, name, vtype));
    return out;
  };
  const Case cases[] = {
      {"own environment", [&](const Model&) { return x.mul_var(n).value(); }, true},
      {"deep-cloned environment",
       [&](const Model& m) {
         // A deep clone holds the same variables under the same ids, so x and n rebuilt on it
         // match the model's.
         SharedEnvironment copy = m.environment().deep_clone();
         return Variable(copy, x.id()).mul_var(Variable(copy, n.id())).value();
       },
       true},
      {"constant of another environment", [](const Model&) { return Expression(SharedEnvironment::new_empty(), 4); },
       true},
      {"same names and types, one id used",
       [&](const Model&) {
         auto vs = on(SharedEnvironment::new_empty(), {{"x", Vtype::Binary}});
         return vs[0].mul_scalar(2).value();
       },
       true},
      {"foreign variable at an id the model lacks",
       [&](const Model&) {
         // z is the third variable, at an id for which the model has no variable.
         auto vs = on(SharedEnvironment::new_empty(), {{"x", Vtype::Binary}, {"n", Vtype::Integer}, {"z", Vtype::Binary}});
         return vs[2].mul_scalar(2).value();
       },
       false},
      {"same id, other name",
       [&](const Model&) {
         // z takes the first id, which the model gives to x, but under another name.
         auto vs = on(SharedEnvironment::new_empty(), {{"z", Vtype::Binary}});
         return vs[0].mul_scalar(2).value();
       },
       false},
      {"same id and name, other vtype",
       [&](const Model&) {
         // Same id and name as the model's x, but spin instead of binary.
         auto vs = on(SharedEnvironment::new_empty(), {{"x", Vtype::Spin}});
         return vs[0].mul_scalar(2).value();
       },
       false},
      {"unknown id kept only by a zero bias",
       [&](const Model&) {
         auto vs = on(SharedEnvironment::new_empty(), {{"x", Vtype::Binary}, {"n", Vtype::Integer}, {"z", Vtype::Binary}});
         Expression e = vs[0].mul_scalar(1).value();
         // Setting the x–z entry to zero still leaves z's id in the expression, and that alone is
         // enough for rejection.
         e.quadratic_part().entry(vs[0].id(), vs[2].id()) = 0.0;
         return e;
       },
       false},
  };
  for (const Case& c : cases) {
    Expression e = c.make(model);
    const std::uint64_t env_before = e.env().id();
    const std::string text_before = dump(e);
    Status r = model.adopt_expression(e);
    EXPECT_EQ(r.ok(), c.accepted) << c.what;
    if (r.ok()) {
      EXPECT_TRUE(e.env().same(model.environment())) << c.what;
    } else {
      EXPECT_EQ(r.error().kind(), ErrorKind::DifferentEnvironments) << c.what;
      EXPECT_EQ(r.error().message(), "different environments encountered") << c.what;
      EXPECT_EQ(e.env().id(), env_before) << c.what;
    }
    EXPECT_EQ(dump(e), text_before) << c.what;

    // A new expression from the same case, since adoption above may have rebound e; the constraint
    // is judged by the same rule as its lhs.
    Constraint k = constraint(c.make(model), Comparator::Le, 1, "k");
    Status rk = model.adopt_constraint(k);
    EXPECT_EQ(rk.ok(), c.accepted) << c.what;
    if (rk.ok()) {
      EXPECT_TRUE(k.lhs().env().same(model.environment())) << c.what;
    }
  }
}

}  // namespace
}  // namespace ov
