// What a `PyExpression` holds: a handle to the holder of the expression it
// stands for. Reads take the holder's read lock for one operation, in-place
// updates its write lock; nothing else is ever locked through a content, and
// no Python code runs while the lock is held.
//
// Two contents may name one holder (a capsule twin, two views of one model's
// objective). Operations on two contents test for that first: a read of both
// takes the one lock once, and an in-place update whose operand is the holder
// it writes reads a copy of the operand taken before the write lock.
#pragma once

#include <utility>

#include "core/expression/expression.h"
#include "core/util/shared.h"

namespace ov::py {

class ExprContent {
 public:
  explicit ExprContent(Shared<Expression> holder) : holder_(std::move(holder)) {}
  // A new standalone expression in a holder of its own.
  static ExprContent fresh(Expression e) { return ExprContent(Shared<Expression>::make(std::move(e))); }

  // f(const Expression&) under the read lock.
  template <class F>
  decltype(auto) read(F&& f) const {
    auto guard = holder_.read();
    return f(*guard);
  }
  // f(Expression&) under the write lock.
  template <class F>
  decltype(auto) write(F&& f) const {
    auto guard = holder_.write();
    return f(*guard);
  }
  // f(const Expression& mine, const Expression& theirs), locking this holder
  // first; one lock when both name the same holder.
  template <class F>
  decltype(auto) read_with(const ExprContent& other, F&& f) const {
    auto guard = holder_.read();
    if (same_holder(other)) return f(*guard, *guard);
    auto other_guard = other.holder_.read();
    return f(*guard, *other_guard);
  }

  // A copy of the expression (terms copied, environment shared).
  Expression copy() const {
    return read([](const Expression& e) { return e.clone(); });
  }
  bool same_holder(const ExprContent& other) const { return holder_.same(other.holder_); }
  const Shared<Expression>& holder() const { return holder_; }

 private:
  Shared<Expression> holder_;
};

}  // namespace ov::py
