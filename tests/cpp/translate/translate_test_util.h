// Small builders for the translator tests: environments with named, typed
// variables and expressions written term by term on their ids.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/model.h"

namespace ov::testing_translate {

// A fresh directory under /tmp, removed with everything in it at the end of
// the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/ov_translate_XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

struct VarSpec {
  std::string name;
  Vtype vtype = Vtype::Real;
  std::optional<BoundsRequest> bounds = std::nullopt;
};

inline SharedEnvironment make_env(std::initializer_list<VarSpec> vars) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  for (const VarSpec& v : vars) {
    auto r = env.add_variable(v.name, v.vtype, v.bounds);
    EXPECT_TRUE(r.ok()) << r.error().message();
  }
  return env;
}

inline VarId id_of(const SharedEnvironment& env, const std::string& name) {
  return env.get_variable(name).expect().id();
}

// One term: variable names (none for a constant) and the bias.
struct T {
  std::vector<std::string> vars;
  double bias;
};

inline Expression expr(const SharedEnvironment& env, std::initializer_list<T> terms) {
  Expression e(env);
  for (const T& t : terms) {
    std::vector<VarId> ids;
    for (const auto& n : t.vars) ids.push_back(id_of(env, n));
    switch (ids.size()) {
      case 0: e.add_assign_scalar(t.bias); break;
      case 1: e.linear().add_term(ids[0], t.bias); break;
      case 2: e.quadratic_part().add_term(ids[0], ids[1], t.bias); break;
      default: e.higher_order_part().add_term(ids, t.bias); break;
    }
  }
  return e;
}

inline Model model_of(const SharedEnvironment& env, Expression objective, Sense sense = Sense::Min,
                      std::optional<std::string> name = std::nullopt) {
  Model m = Model::with_environment(std::move(name), sense, env);
  m.set_objective(std::move(objective));
  return m;
}

inline void add_constraint(Model& m, Expression lhs, Comparator cmp, double rhs,
                           std::optional<std::string> key) {
  auto c = Constraint::make(std::move(lhs), cmp, key, rhs);
  ASSERT_TRUE(c.ok()) << c.error().message();
  auto added = m.constraints().add_constraint(std::move(c).value(), key);
  ASSERT_TRUE(added.ok()) << added.error().message();
}

// "kind: message" of an error, for exact comparisons.
inline std::string describe(const Error& e) { return std::string(kind_name(e.kind())) + ": " + e.message(); }

}  // namespace ov::testing_translate
