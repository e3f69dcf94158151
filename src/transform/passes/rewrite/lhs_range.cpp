/*
 * Bounds an expression's value from below by interval arithmetic over each variable's range, and
 * checks whether it can take only whole values. Each term's range is the product of its variables'
 * intervals, with a repeated pair squared instead. That range is scaled by the coefficient at
 * whichever end gives the smaller value, and the terms' lower bounds are summed.
 */
#include "transform/passes/rewrite/lhs_range.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ov::transform {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Interval {
  double lo;
  double hi;
};

// True only for whole finite numbers: infinity minus its trunc is NaN, and NaN compares false.
bool whole(double x) { return x - std::trunc(x) == 0.0; }

Interval interval_of(const VariableRecord& rec) {
  switch (rec.vtype) {
    case Vtype::Binary:
    case Vtype::InvertedBinary: return {0.0, 1.0};
    case Vtype::Spin: return {-1.0, 1.0};
    case Vtype::Integer:
    case Vtype::Real: break;
  }
  const Bounds& b = rec.bounds;
  return {b.lower.is_unbounded() ? -kInf : b.lower.number(), b.upper.is_unbounded() ? kInf : b.upper.number()};
}

// A product of two bounds where a zero side wins over an infinite one: the
// factor that is exactly 0 makes the product 0 whatever the other is.
double times(double a, double b) { return a == 0.0 || b == 0.0 ? 0.0 : a * b; }

Interval product(Interval x, Interval y) {
  const double c[4] = {times(x.lo, y.lo), times(x.lo, y.hi), times(x.hi, y.lo), times(x.hi, y.hi)};
  return {*std::min_element(c, c + 4), *std::max_element(c, c + 4)};
}

Interval square(Interval x) {
  const double a = times(x.lo, x.lo);
  const double b = times(x.hi, x.hi);
  const double top = std::max(a, b);
  // A range straddling zero squares to a least value of 0; e.g. [-2, 3] gives [0, 9], where
  // product would give [-6, 9].
  return {x.lo <= 0.0 && x.hi >= 0.0 ? 0.0 : std::min(a, b), top};
}

}  // namespace

double lower_bound_of(const Expression& e) {
  auto env = e.env().read();
  double total = 0.0;
  bool unbounded = false;
  e.for_each_item([&](std::span<const VarId> ids, double bias) {
    if (unbounded) return;
    if (std::isnan(bias)) {
      unbounded = true;
      return;
    }
    Interval range{1.0, 1.0};
    if (ids.size() == 2 && ids[0] == ids[1]) {
      range = square(interval_of(env->record(ids[0])));
    } else {
      for (VarId id : ids) range = product(range, interval_of(env->record(id)));
    }
    // A positive bias takes the low end of the range, any other bias the high end; e.g. bias -2 on
    // [0, 1] gives -2.
    const double low = bias > 0.0 ? times(bias, range.lo) : times(bias, range.hi);
    if (std::isnan(low) || low == -kInf) {
      unbounded = true;
      return;
    }
    total += low;
  });
  return unbounded || std::isnan(total) ? -kInf : total;
}

bool takes_whole_values(const Expression& e) {
  auto env = e.env().read();
  bool ok = true;
  e.for_each_item([&](std::span<const VarId> ids, double bias) {
    if (!ok) return;
    if (!whole(bias)) {
      ok = false;
      return;
    }
    for (VarId id : ids) {
      if (env->record(id).vtype == Vtype::Real) {
        ok = false;
        return;
      }
    }
  });
  return ok;
}

}  // namespace ov::transform
