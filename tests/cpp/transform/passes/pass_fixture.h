// Helpers of the pass tests: small models by terms, every point of a model's
// variables as samples, and the exactness check of a rewrite: the rewritten
// model's points map back to points of the input model with the same
// objective, and its feasible points map onto exactly the input's feasible
// points.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/model/model.h"
#include "../../core/model/model_fixture.h"

namespace ov::transform::testing {

using testing_support::add_var;
using testing_support::constraint;
using testing_support::error_of;
using testing_support::linear;

inline Variable add_int(const SharedEnvironment& env, const char* name, double lo, double hi) {
  return env.add_variable(name, Vtype::Integer, BoundsRequest{Bound::value(lo), Bound::value(hi)}).expect();
}

inline ColumnKind kind_of(Vtype v) {
  switch (v) {
    case Vtype::Binary: return ColumnKind::Binary;
    case Vtype::Spin: return ColumnKind::Spin;
    case Vtype::Integer: return ColumnKind::Integer;
    default: return ColumnKind::Real;
  }
}

// The values a variable can take: binary {0, 1}, spin {-1, 1}, an integer
// its bounds (which the test keeps small).
inline std::vector<double> values_of(const VariableRecord& r) {
  switch (r.vtype) {
    case Vtype::Binary: return {0, 1};
    case Vtype::Spin: return {-1, 1};
    case Vtype::Integer: {
      std::vector<double> out;
      for (double v = r.bounds.lower.number(); v <= r.bounds.upper.number(); v += 1) out.push_back(v);
      return out;
    }
    default: ADD_FAILURE() << "no finite value set for " << r.name; return {};
  }
}

// One sample per point of the environment's variables (inverted binaries
// follow their partners and have no column), counts one.
inline Solution all_points(const Model& m) {
  struct Axis {
    std::string name;
    ColumnKind kind;
    std::vector<double> values;
  };
  std::vector<Axis> axes;
  {
    auto env = m.environment().read();
    for (const auto& [id, rec] : env->variables()) {
      if (rec.vtype == Vtype::InvertedBinary) continue;
      axes.push_back({rec.name, kind_of(rec.vtype), values_of(rec)});
    }
  }
  std::size_t n = 1;
  for (const Axis& a : axes) n *= a.values.size();
  Solution s(m.sense());
  for (std::size_t k = 0; k < axes.size(); ++k) {
    std::vector<double> col(n);
    for (std::size_t i = 0; i < n; ++i) {
      std::size_t stride = 1;
      for (std::size_t j = k + 1; j < axes.size(); ++j) stride *= axes[j].values.size();
      col[i] = axes[k].values[(i / stride) % axes[k].values.size()];
    }
    s.samples.insert(axes[k].name, SampleColumn(axes[k].kind, ValueList(col.begin(), col.end())));
  }
  s.counts.assign(n, 1);
  return s;
}

// The values of sample i by column name, in the order of `names`.
inline std::vector<double> point(const Solution& s, std::size_t i, const std::vector<std::string>& names) {
  std::vector<double> out;
  for (const auto& n : names) {
    const SampleColumn* c = s.samples.find(n);
    EXPECT_NE(c, nullptr) << "no column " << n;
    out.push_back(c ? c->values()[i] : 0.0);
  }
  return out;
}

inline std::vector<std::string> column_names(const Solution& s) {
  std::vector<std::string> out;
  for (const auto& e : s.samples) out.push_back(e.key);
  return out;
}

using Backwards = std::function<Solution(Solution)>;

// `before` is the input model (a deep copy taken before the rewrite), `after`
// the rewritten one. Every feasible point of `after` maps back to a feasible
// point of `before` whose objective is `sign` times its own, and the mapped
// feasible points are exactly the feasible points of `before`. With
// `penalised`, `after` has no constraints and each of its points is also a
// point of `before`: feasible ones keep the objective, infeasible ones are
// strictly worse.
inline void expect_exact(const Model& before, const Model& after, const Backwards& back, double sign = 1.0,
                         bool penalised = false) {
  Solution points = all_points(after);
  Solution rewritten = after.evaluate(points).expect();
  Solution originals = before.evaluate(all_points(before)).expect();
  std::vector<std::string> names = column_names(all_points(before));

  std::set<std::vector<double>> feasible_before;
  for (std::size_t i = 0; i < originals.num_samples(); ++i) {
    if ((*originals.feasible)[i]) feasible_before.insert(point(originals, i, names));
  }
  std::set<std::vector<double>> reached;
  for (std::size_t i = 0; i < rewritten.num_samples(); ++i) {
    Solution mapped = back(points.single_sample(i));
    ASSERT_EQ(mapped.num_samples(), 1u);
    Solution q = before.evaluate(mapped).expect();
    const double obj_after = (*rewritten.obj_values)[i];
    const double obj_before = (*q.obj_values)[0];
    if (penalised) {
      if ((*q.feasible)[0]) {
        EXPECT_DOUBLE_EQ(obj_before, sign * obj_after) << "point " << i;
        reached.insert(point(q, 0, names));
      } else if (before.sense() == Sense::Min) {
        EXPECT_GT(sign * obj_after, obj_before) << "point " << i;
      } else {
        EXPECT_LT(sign * obj_after, obj_before) << "point " << i;
      }
      continue;
    }
    if (!(*rewritten.feasible)[i]) continue;
    EXPECT_TRUE((*q.feasible)[0]) << "point " << i << " maps to an infeasible point";
    EXPECT_DOUBLE_EQ(obj_before, sign * obj_after) << "point " << i;
    reached.insert(point(q, 0, names));
  }
  EXPECT_EQ(reached, feasible_before);
}

}  // namespace ov::transform::testing
