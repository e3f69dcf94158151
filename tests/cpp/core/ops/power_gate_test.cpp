// Powers asked to stop by their gate: the error comes back, an in-place power
// leaves the expression as it was, and an unrefused gate changes nothing.
#include <gtest/gtest.h>

#include "core/expression/expression.h"
#include "../expression/expression_fixture.h"

namespace ov {
namespace {

using testing_support::add_var;
using testing_support::dump;

// Lets `allowed` products pass, then refuses.
class CountingGate final : public StepGate {
 public:
  explicit CountingGate(int allowed) : allowed_(allowed) {}
  Status pass() override {
    ++asked_;
    if (asked_ > allowed_) return Error(ErrorKind::Internal, "stop");
    return ok_status();
  }
  int asked() const { return asked_; }

 private:
  int allowed_;
  int asked_ = 0;
};

struct GateCase {
  int allowed;
  std::uint64_t n;
  bool stops;
};

class PowerGateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(PowerGateTest, StopsOrMatchesTheUngatedPower) {
  const GateCase& c = GetParam();
  SharedEnvironment env = SharedEnvironment::new_empty();
  Variable z = add_var(env, "z", Vtype::Integer);
  Expression e = Expression(env, 1.0).add_var(z).expect();
  const std::string before = dump(e);
  const std::string ungated = dump(e.pow(c.n).expect());

  CountingGate gate(c.allowed);
  Status st = e.pow_assign(c.n, &gate);
  if (c.stops) {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().payload(), "stop");
    EXPECT_EQ(dump(e), before);
  } else {
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(dump(e), ungated);
    EXPECT_EQ(gate.asked(), c.n > 1 ? static_cast<int>(c.n) - 1 : 0);
  }

  CountingGate var_gate(c.allowed);
  Result<Expression> r = z.pow(c.n, &var_gate);
  EXPECT_EQ(r.ok(), !c.stops);
}

INSTANTIATE_TEST_SUITE_P(Cases, PowerGateTest,
                         ::testing::Values(GateCase{0, 2, true}, GateCase{3, 10, true}, GateCase{9, 10, false},
                                           GateCase{0, 1, false}, GateCase{0, 0, false}));

}  // namespace
}  // namespace ov
