// The seeded model of the transformation benchmarks. Everything is drawn
// from one splitmix64 stream in a fixed order, so another implementation
// (the Python benchmark) rebuilds the same model from the same seed:
//
//   next():        state += 0x9E3779B97F4A7C15; z = state;
//                  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
//                  z = (z ^ (z >> 27)) * 0x94D049BB133111EB; return z ^ (z >> 31)
//   below(k):      next() % k
//   coefficient(m): magnitude 1 + below(m), negated when below(2) == 1 (drawn after)
//
// At scale s: n = 10^4·s variables named "x<i>"; i % 10 of 0..7 is binary,
// 8 spin, 9 integer in [-8, 7]. The objective (sense Max) is, in this order,
// coefficient(9)·x_i for every i, then 2n pairs: i = below(n), j = below(n)
// drawn again while j == i, coefficient(9)·x_i·x_j. Then m = 10^3·s
// constraints: 20 distinct variables each (an index equal to one already in
// the row is drawn again), each with coefficient(5) drawn right after its
// index; comparators cycle <=, >=, == from the first row; the right-hand
// side is floor((lo + hi) / 2) of the range [lo, hi] the row's lhs spans
// over the variables' bounds. Constraints are named "c<k>".
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/model/model.h"

namespace ov::bench {

class WorkloadRng {
 public:
  explicit WorkloadRng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t k) { return next() % k; }
  double coefficient(std::uint64_t magnitude) {
    const double c = 1.0 + static_cast<double>(below(magnitude));
    return below(2) == 1 ? -c : c;
  }

 private:
  std::uint64_t state_;
};

inline Vtype workload_vtype(std::size_t i) {
  const std::size_t r = i % 10;
  return r < 8 ? Vtype::Binary : r == 8 ? Vtype::Spin : Vtype::Integer;
}

inline Model transform_workload(std::uint64_t scale, std::uint64_t seed = 1) {
  const std::size_t n = 10'000 * scale;
  const std::size_t m = 1'000 * scale;
  WorkloadRng rng(seed);
  SharedEnvironment env = SharedEnvironment::new_empty();
  std::vector<std::pair<double, double>> range(n);
  {
    auto w = env.write();
    w->reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Vtype t = workload_vtype(i);
      std::optional<BoundsRequest> bounds;
      if (t == Vtype::Integer) bounds = BoundsRequest{Bound::value(-8), Bound::value(7)};
      (void)w->add_variable("x" + std::to_string(i), t, bounds).expect();
      range[i] = t == Vtype::Binary ? std::pair{0.0, 1.0} : t == Vtype::Spin ? std::pair{-1.0, 1.0} : std::pair{-8.0, 7.0};
    }
  }
  Model model = Model::with_environment(std::string("transform-workload"), Sense::Max, env);
  Expression obj(env);
  for (std::size_t i = 0; i < n; ++i) obj.linear().add_term(static_cast<VarId>(i), rng.coefficient(9));
  Quadratic& q = obj.quadratic_part();
  for (std::size_t k = 0; k < 2 * n; ++k) {
    const auto i = static_cast<VarId>(rng.below(n));
    auto j = static_cast<VarId>(rng.below(n));
    while (j == i) j = static_cast<VarId>(rng.below(n));
    q.add_term(i, j, rng.coefficient(9));
  }
  model.set_objective(std::move(obj));
  constexpr Comparator kCycle[] = {Comparator::Le, Comparator::Ge, Comparator::Eq};
  for (std::size_t k = 0; k < m; ++k) {
    Expression lhs(env);
    std::vector<VarId> row;
    double lo = 0.0, hi = 0.0;
    while (row.size() < 20) {
      const auto v = static_cast<VarId>(rng.below(n));
      bool taken = false;
      for (VarId u : row) taken |= u == v;
      if (taken) continue;
      row.push_back(v);
      const double c = rng.coefficient(5);
      lhs.linear().add_term(v, c);
      lo += std::min(c * range[v].first, c * range[v].second);
      hi += std::max(c * range[v].first, c * range[v].second);
    }
    const double rhs = std::floor((lo + hi) / 2.0);
    (void)model.constraints()
        .add_constraint(Constraint::make(std::move(lhs), kCycle[k % 3], std::nullopt, rhs).expect(),
                        "c" + std::to_string(k))
        .expect();
  }
  return model;
}

}  // namespace ov::bench
