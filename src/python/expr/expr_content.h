// What a `PyExpression` holds: a handle to the holder of the expression it
// stands for, either a standalone expression or a model whose current
// objective is meant (the live view a model's `objective` gives). Reads take the holder's read lock for one operation, in-place
// updates its write lock; nothing else is ever locked through a content, and
// no Python code runs while the lock is held.
//
// Two contents may name one holder (a capsule twin, two views of one model's
// objective). Operations on two contents test for that first: a read of both
// takes the one lock once, and an in-place update whose operand is the holder
// it writes reads a copy of the operand taken before the write lock.
#pragma once

#include <utility>

#include <variant>

#include "core/expression/expression.h"
#include "core/model/model.h"
#include "core/util/shared.h"

namespace ov::py {

class ExprContent {
 public:
  using ExprHolder = Shared<Expression>;
  using ModelHolder = Shared<Model>;

  explicit ExprContent(ExprHolder holder) : holder_(std::move(holder)) {}
  // A live view of a model's objective.
  explicit ExprContent(ModelHolder model) : holder_(std::move(model)) {}
  // A new standalone expression in a holder of its own.
  static ExprContent fresh(Expression e) { return ExprContent(ExprHolder::make(std::move(e))); }

  bool is_model() const { return holder_.index() == 1; }
  const std::variant<ExprHolder, ModelHolder>& holder() const { return holder_; }

  // f(const Expression&) under the read lock.
  template <class F>
  decltype(auto) read(F&& f) const {
    if (const ExprHolder* e = std::get_if<ExprHolder>(&holder_)) {
      auto guard = e->read();
      return f(*guard);
    }
    auto guard = std::get<ModelHolder>(holder_).read();
    return f(guard->objective());
  }
  // f(Expression&) under the write lock.
  template <class F>
  decltype(auto) write(F&& f) const {
    if (const ExprHolder* e = std::get_if<ExprHolder>(&holder_)) {
      auto guard = e->write();
      return f(*guard);
    }
    auto guard = std::get<ModelHolder>(holder_).write();
    return f(guard->objective());
  }
  // f(const Expression& mine, const Expression& theirs) under both read
  // locks, a model's before a standalone expression's and otherwise this one
  // first; one lock when both name the same holder.
  template <class F>
  decltype(auto) read_with(const ExprContent& other, F&& f) const {
    if (same_holder(other)) {
      return read([&](const Expression& e) { return f(e, e); });
    }
    if (other.is_model() && !is_model()) {
      return other.read([&](const Expression& theirs) {
        return read([&](const Expression& mine) { return f(mine, theirs); });
      });
    }
    return read([&](const Expression& mine) {
      return other.read([&](const Expression& theirs) { return f(mine, theirs); });
    });
  }

  // A copy of the expression (terms copied, environment shared).
  Expression copy() const {
    return read([](const Expression& e) { return e.clone(); });
  }
  bool same_holder(const ExprContent& other) const {
    if (holder_.index() != other.holder_.index()) return false;
    if (const ExprHolder* e = std::get_if<ExprHolder>(&holder_)) return e->same(std::get<ExprHolder>(other.holder_));
    return std::get<ModelHolder>(holder_).same(std::get<ModelHolder>(other.holder_));
  }

 private:
  std::variant<ExprHolder, ModelHolder> holder_;
};

}  // namespace ov::py
