// The lane kernels: one body per scratch layout, compiled for the baseline
// instruction set and for AVX2 and AVX-512 (chosen at run time). No kernel
// fuses a multiply and an add (-ffp-contract=off), and a small integer
// becomes the same double in every form, so all of them compute the same
// values.
#include "core/model/evaluate_lanes.h"

#include <limits>

namespace ov::evaluation {

LaneExpression::LaneExpression(const Expression& e) : expression(&e) {
  if (!e.higher_order()) return;
  std::vector<VarId> key;
  for (const auto& entry : *e.higher_order()) {
    higher_order::key_to_indices_into(entry.key, key);
    if (ids.size() + key.size() > std::numeric_limits<std::uint32_t>::max()) fail("too many higher-order factors");
    products.push_back({entry.value, static_cast<std::uint32_t>(ids.size()), static_cast<std::uint32_t>(key.size())});
    ids.insert(ids.end(), key.begin(), key.end());
  }
}

namespace {

// The loops have a fixed length, so that they are compiled into vector
// instructions.
template <class Lane>
struct Lanes {
  const Lane* base;
  std::size_t num_slots;

  [[gnu::always_inline]] const Lane* of(VarId id) const {
    if (id >= num_slots) [[unlikely]] fail_index(num_slots, id);
    return base + static_cast<std::size_t>(id) * kLanes;
  }
};

template <class Lane>
[[gnu::always_inline]] inline void evaluate_block(const LaneExpression& le, Lanes<Lane> lanes, double* __restrict out) {
  const Expression& e = *le.expression;
  double acc[kLanes];
  for (std::size_t s = 0; s < kLanes; ++s) acc[s] = e.offset();
  for (const auto& t : e.linear().biases()) {
    const Lane* __restrict v = lanes.of(t.idx);
    const double b = t.bias;
    for (std::size_t s = 0; s < kLanes; ++s) acc[s] = acc[s] + b * static_cast<double>(v[s]);
  }
  if (e.quadratic()) {
    for (const auto& row : e.quadratic()->adj()) {
      if (row.neighborhood.terms.empty()) continue;
      const Lane* __restrict r = lanes.of(row.idx);
      double xr[kLanes];
      for (std::size_t s = 0; s < kLanes; ++s) xr[s] = static_cast<double>(r[s]);
      for (const auto& col : row.neighborhood.terms) {
        const Lane* __restrict xc = lanes.of(col.idx);
        const double b = col.bias;
        for (std::size_t s = 0; s < kLanes; ++s) acc[s] = acc[s] + (xr[s] * static_cast<double>(xc[s])) * b;
      }
    }
  }
  for (const auto& product : le.products) {
    double p[kLanes];
    for (std::size_t s = 0; s < kLanes; ++s) p[s] = product.value;
    const VarId* id = le.ids.data() + product.first;
    for (const VarId* end = id + product.count; id != end; ++id) {
      const Lane* __restrict v = lanes.of(*id);
      for (std::size_t s = 0; s < kLanes; ++s) p[s] = p[s] * static_cast<double>(v[s]);
    }
    for (std::size_t s = 0; s < kLanes; ++s) acc[s] = acc[s] + p[s];
  }
  for (std::size_t s = 0; s < kLanes; ++s) out[s] = acc[s];
}

[[gnu::always_inline]] inline void evaluate_any(const LaneExpression& e, const LaneBlock& block, double* out) {
  if (block.wide != nullptr) {
    evaluate_block(e, Lanes<double>{block.wide, block.num_slots}, out);
  } else {
    evaluate_block(e, Lanes<std::int8_t>{block.narrow, block.num_slots}, out);
  }
}

void evaluate_baseline(const LaneExpression& e, const LaneBlock& block, double* out) { evaluate_any(e, block, out); }

#if defined(__x86_64__)
__attribute__((target("avx2"))) void evaluate_avx2(const LaneExpression& e, const LaneBlock& block, double* out) {
  evaluate_any(e, block, out);
}

__attribute__((target("avx512f"))) void evaluate_avx512(const LaneExpression& e, const LaneBlock& block,
                                                        double* out) {
  evaluate_any(e, block, out);
}
#endif

}  // namespace

LaneKernel best_lane_kernel() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx512f")) return evaluate_avx512;
  if (__builtin_cpu_supports("avx2")) return evaluate_avx2;
#endif
  return evaluate_baseline;
}

}  // namespace ov::evaluation
