// Statistics over a solution's per-sample lists. The weighted means add up
// in index order, so their results are fixed to the bit; orderings of floats
// use the total order (negative NaN lowest, positive NaN highest) through
// integer keys, which is a valid strict weak ordering whatever the data
// holds.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "core/solution/solution.h"
#include "core/util/format.h"

namespace ov {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unsigned keys ordered like the total order of the floats they encode:
// negative floats have all bits flipped, the others only the sign bit.
std::uint64_t order_key(double x) {
  auto bits = std::bit_cast<std::uint64_t>(x);
  return bits ^ ((bits >> 63) != 0 ? ~std::uint64_t{0} : std::uint64_t{1} << 63);
}

double from_order_key(std::uint64_t key) {
  return std::bit_cast<double>(key ^ ((key >> 63) != 0 ? std::uint64_t{1} << 63 : ~std::uint64_t{0}));
}

// The sum, from -0.0, of the k smallest values (1 <= k <= size) in the total
// order of floats. One pass counts the values per bucket of the top 16 key
// bits (sign, exponent and four mantissa bits); a second adds up every
// value of the buckets wholly below the k-th and gathers the bucket that
// holds it, which a selection then finishes. The order of the additions is
// not the values' order.
double sum_of_smallest(const std::vector<double>& values, std::size_t k) {
  double sum = -0.0;
  if (k == values.size()) {
    for (double v : values) sum += v;
    return sum;
  }
  // Exercised by bench/core/solution/statistics_bench.cpp BM_Cvar; not tuned.
  constexpr int kShift = 48;
  std::vector<std::size_t> histogram(std::size_t{1} << (64 - kShift), 0);
  for (double v : values) ++histogram[order_key(v) >> kShift];
  std::size_t below = 0;
  std::uint64_t bucket = 0;
  while (below + histogram[bucket] < k) below += histogram[bucket++];
  // Four partial sums break the chain of dependent additions. Values above
  // the boundary are replaced by -0.0, which changes no sum (not even a zero
  // or NaN one), through a bit mask rather than a branch.
  std::vector<std::uint64_t> boundary(histogram[bucket]);
  std::size_t filled = 0;
  auto take = [&](double v) {
    std::uint64_t key = order_key(v);
    std::uint64_t b = key >> kShift;
    std::uint64_t keep = std::uint64_t{0} - static_cast<std::uint64_t>(b < bucket);
    if (b == bucket) boundary[filled++] = key;
    return std::bit_cast<double>((std::bit_cast<std::uint64_t>(v) & keep) |
                                 (std::bit_cast<std::uint64_t>(-0.0) & ~keep));
  };
  double s0 = -0.0, s1 = -0.0, s2 = -0.0, s3 = -0.0;
  std::size_t n = values.size();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += take(values[i]);
    s1 += take(values[i + 1]);
    s2 += take(values[i + 2]);
    s3 += take(values[i + 3]);
  }
  for (; i < n; ++i) s0 += take(values[i]);
  sum = (s0 + s1) + (s2 + s3);
  std::size_t rest = k - below;  // 1 <= rest <= boundary.size()
  if (rest < boundary.size()) {
    std::nth_element(boundary.begin(), boundary.begin() + static_cast<std::ptrdiff_t>(rest - 1),
                     boundary.end());
  }
  for (std::size_t i = 0; i < rest; ++i) sum += from_order_key(boundary[i]);
  return sum;
}

Result<const std::vector<double>*> chosen_list(const Solution& s, std::optional<ValueSource> source) {
  ValueSource which = source.value_or(ValueSource::Obj);
  const auto& list = which == ValueSource::Raw ? s.raw_energies : s.obj_values;
  if (!list) {
    return Error(ErrorKind::Computation,
                 "Field '" + std::string(field_name(which)) + "' not evaluated.");
  }
  return &*list;
}

// Equal up to an absolute or relative epsilon of 2^-52. The tolerance only
// applies between finite values: with an infinity on either side the relative
// bound is itself infinite and would match every value (an infinite best
// would make every finite sample "best", an infinite sample would match any
// finite best), so infinities must be equal exactly. NaN matches nothing.
bool near_best(double v, double b) {
  constexpr double kEps = 0x1p-52;
  if (v == b) return true;
  if (!std::isfinite(v) || !std::isfinite(b)) return false;
  double d = std::fabs(v - b);
  return d <= kEps || d <= std::max(std::fabs(v), std::fabs(b)) * kEps;
}

// The Boltzmann mean again with every exponent lowered by the largest one,
// -beta * v_min (v_min the smallest value of a sample that has a count): the
// weights keep their ratios, the largest becomes its count, and no
// exponential overflows. Only for finite values (a NaN or infinite value
// makes the plain formula's answer the right one); none otherwise.
std::optional<double> temperature_weighted_shifted(const std::uint64_t* c, const double* v, std::size_t m,
                                                   double beta) {
  std::optional<double> v_min;
  for (std::size_t i = 0; i < m; ++i) {
    if (!std::isfinite(v[i])) return std::nullopt;
    if (c[i] != 0 && (!v_min || v[i] < *v_min)) v_min = v[i];
  }
  if (!v_min) return std::nullopt;
  double weighted = 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    // A sample without count weighs nothing, however large its exponential.
    if (c[i] == 0) continue;
    // v - v_min >= 0 may overflow to inf, whose weight is then 0; with beta 0
    // every exponent is 0.
    double exponent = beta == 0.0 ? 0.0 : -beta * (v[i] - *v_min);
    double w = static_cast<double>(c[i]) * std::exp(exponent);
    weighted += w * v[i];
    total += w;
  }
  return weighted / total;
}

}  // namespace

Result<double> Solution::expectation_value(std::optional<ValueSource> source) const {
  OV_TRY(const std::vector<double>* values, chosen_list(*this, source));
  std::size_t m = std::min(counts.size(), values->size());
  if (m == 0) return kNaN;
  const double* v = values->data();
  const std::uint64_t* c = counts.data();
  double weighted = 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    double ci = static_cast<double>(c[i]);
    weighted += ci * v[i];
    total += ci;
  }
  return weighted / total;
}

Result<double> Solution::feasibility_ratio() const {
  if (!feasible) return Error(ErrorKind::Computation, "feasible is not set.");
  std::size_t m = std::min(counts.size(), feasible->size());
  if (m == 0) return kNaN;
  std::uint64_t good = 0;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < m; ++i) {
    // The feasible sum never exceeds the total, so one check covers both.
    if (__builtin_add_overflow(total, counts[i], &total)) {
      return Error(ErrorKind::Computation, "the counts add up to more than 18446744073709551615");
    }
    if ((*feasible)[i]) good += counts[i];
  }
  return static_cast<double>(good) / static_cast<double>(total);
}

Result<double> Solution::temperature_weighted(double beta, std::optional<ValueSource> source) const {
  if (!(std::isfinite(beta) && beta >= 0.0)) {
    return Error(ErrorKind::Computation, "beta needs to be >= 0, is " + number_text(beta));
  }
  OV_TRY(const std::vector<double>* values, chosen_list(*this, source));
  std::size_t m = std::min(counts.size(), values->size());
  if (m == 0) return kNaN;
  double weighted = 0.0;
  double total = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    double v = (*values)[i];
    double w = static_cast<double>(counts[i]) * std::exp(v * -beta);
    weighted += w * v;
    total += w;
  }
  double result = weighted / total;
  if (std::isfinite(result)) return result;
  return temperature_weighted_shifted(counts.data(), values->data(), m, beta).value_or(result);
}

Result<double> Solution::cvar(double alpha, std::optional<ValueSource> source) const {
  if (!(alpha > 0.0 && alpha <= 1.0)) {
    return Error(ErrorKind::Computation, "alpha not in (0, 1], is " + number_text(alpha));
  }
  OV_TRY(const std::vector<double>* values, chosen_list(*this, source));
  std::size_t n = values->size();
  // An empty list has no tail to average: NaN, like every other statistic.
  if (n == 0) return kNaN;
  // 0 < alpha <= 1 and n >= 1 put alpha * n in (0, n], so k lies in [1, n]
  // and the conversion is in range.
  auto k = static_cast<std::size_t>(std::ceil(alpha * static_cast<double>(n)));
  return (1.0 / static_cast<double>(k)) * sum_of_smallest(*values, k);
}

Result<std::optional<std::string>> Solution::highest_constraint_violation() const {
  if (constraints.empty()) return Error(ErrorKind::Computation, "constraints is not set.");
  const std::string* worst = nullptr;
  std::size_t worst_count = 0;
  for (const auto& [name, flags] : constraints) {
    auto violated = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), false));
    if (worst == nullptr || violated > worst_count) {
      worst = &name;
      worst_count = violated;
    }
  }
  return std::optional<std::string>(*worst);
}

std::optional<std::vector<SampleView>> Solution::best() const {
  if (!feasible || !obj_values) return std::nullopt;
  std::size_t m = std::min(feasible->size(), obj_values->size());
  const std::vector<double>& v = *obj_values;
  std::optional<std::uint64_t> best_key;
  for (std::size_t i = 0; i < m; ++i) {
    if (!(*feasible)[i]) continue;
    std::uint64_t key = order_key(v[i]);
    if (!best_key || (sense == Sense::Min ? key < *best_key : key > *best_key)) best_key = key;
  }
  if (!best_key) return std::nullopt;
  double b = from_order_key(*best_key);
  std::vector<SampleView> out;
  for (std::size_t i = 0; i < m; ++i) {
    if (!(*feasible)[i]) continue;
    if (near_best(v[i], b)) out.emplace_back(*this, i);
  }
  return out;
}

}  // namespace ov
