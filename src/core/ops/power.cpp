// Non-negative integer powers: e ** n is n - 1 products with one copy of e,
// (e * e) * e and so on, never squarings, so the result is the one every
// single product gives. Repeated products often settle (x·x = x for a binary
// x, s·s·s = s for a spin s, biases that overflow to infinity): once the
// state repeats exactly, the rest of a huge power is known without running it.
// One that keeps growing asks the caller's gate before every product, so the
// caller can stop it (a user's interrupt) instead of waiting for the end; an
// in-place power stopped that way leaves the expression as it was.
#include "core/expression/expression.h"

namespace ov {
namespace {

// Whether further repetitions of one step can be skipped: the state after a
// step equals the state before it (a fixed point) or the state two steps back
// (a cycle of two). `remaining` counts the steps still to run.
class RepeatWatch {
 public:
  // Call before a step with the current state.
  void before(const Expression& e) {
    older_ = std::move(previous_);
    previous_.emplace(e.clone());
  }
  // Call after a step; true when the remaining steps are settled, with `e`
  // set to the state they would end in.
  bool settled(Expression& e, std::uint64_t remaining) {
    if (Expression::identical(e, *previous_)) return true;
    if (older_ && Expression::identical(e, *older_)) {
      if (remaining % 2 == 1) e = std::move(*previous_);
      return true;
    }
    return false;
  }

 private:
  std::optional<Expression> previous_;
  std::optional<Expression> older_;
};

}  // namespace

Status Expression::pow_assign(std::uint64_t n, StepGate* gate) {
  if (n == 0) {
    *this = Expression(env_, 1.0);
    return ok_status();
  }
  if (n == 1) return ok_status();
  const Expression f = clone();
  RepeatWatch watch;
  for (std::uint64_t step = 1; step < n; ++step) {
    if (gate != nullptr) {
      Status go = gate->pass();
      if (!go.ok()) {
        *this = f;
        return go;
      }
    }
    watch.before(*this);
    OV_CHECK(mul_assign(f));
    if (watch.settled(*this, n - 1 - step)) break;
  }
  return ok_status();
}

Result<Expression> Expression::pow(std::uint64_t n, StepGate* gate) const {
  Expression e = clone();
  OV_CHECK(e.pow_assign(n, gate));
  return e;
}

Result<Expression> Variable::pow(std::uint64_t n, StepGate* gate) const {
  OV_CHECK(ensure_exists());
  Expression e(env_);
  if (n == 0) {
    e.set_offset(1.0);
    return e;
  }
  OV_CHECK(e.add_assign_var(*this));
  RepeatWatch watch;
  for (std::uint64_t step = 1; step < n; ++step) {
    if (gate != nullptr) OV_CHECK(gate->pass());
    watch.before(e);
    OV_CHECK(e.mul_assign_var(*this));
    if (watch.settled(e, n - 1 - step)) break;
  }
  return e;
}

}  // namespace ov
