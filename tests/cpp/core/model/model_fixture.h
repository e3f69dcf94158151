// Helpers of the constraint and model tests: linear expressions from
// (variable, bias) pairs, constraints that must build, and the error of a
// failed result.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "core/model/model.h"
#include "../expression/expression_fixture.h"

namespace ov::testing_support {

inline Expression linear(const SharedEnvironment& env, std::initializer_list<std::pair<Variable, double>> terms,
                         double offset = 0.0) {
  Expression e(env, offset);
  for (const auto& [v, bias] : terms) e.linear().add_term(v.id(), bias);
  return e;
}

inline Constraint constraint(Expression lhs, Comparator k, double rhs,
                             std::optional<std::string> name = std::nullopt) {
  return Constraint::make(std::move(lhs), k, std::move(name), rhs).expect();
}

template <class T>
std::pair<ErrorKind, std::string> error_of(const Result<T>& r) {
  EXPECT_FALSE(r.ok());
  if (r.ok()) return {ErrorKind::Internal, "<ok>"};
  return {r.error().kind(), r.error().payload()};
}

inline std::vector<std::string> keys_of(const ConstraintCollection& cc) {
  std::vector<std::string> out;
  for (const auto& e : cc) out.push_back(e.key);
  return out;
}

}  // namespace ov::testing_support
