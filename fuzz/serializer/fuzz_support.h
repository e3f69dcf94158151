// Shared by the fuzz targets of the readers. A reader may end a malformed
// input with an `Error` or, where the format prescribes it, an `InputFailure`;
// both are clean outcomes. Whatever a reader accepts must survive a round
// trip: encode it, read the bytes again and find the same content. Anything
// else is a finding: a crash, a sanitizer report, any other internal failure
// or escaping exception, and any internal failure (of either type) on data
// that the reader accepted.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/model.h"
#include "core/solution/solution.h"
#include "error/internal_failure.h"

namespace ov::fuzz {

inline std::string_view as_view(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Internal failures report through a hook; keep the fuzzer's output quiet.
inline void quiet_failures() {
  static const bool installed = [] {
    install_failure_hook([](const FailureInfo&) {});
    return true;
  }();
  (void)installed;
}

// The text goes out before the trap: a buffered stdout would lose it.
[[noreturn]] inline void finding(const char* what, const char* detail = "") {
  std::fprintf(stderr, "%s%s%s\n", what, *detail ? ": " : "", detail);
  std::fflush(stderr);
  __builtin_trap();
}

// Runs `read` (which returns the reader's result) and, when it accepts the
// input, `check` on the value: only the reader may end in an `InputFailure`.
template <class Read, class Check>
void run_reader(Read&& read, Check&& check) {
  quiet_failures();
  try {
    auto r = read();
    if (!r.ok()) return;
    try {
      check(*r);
    } catch (const InternalFailure& f) {
      finding("internal failure on data the reader accepted", f.what());
    }
  } catch (const InputFailure&) {
  } catch (const InternalFailure& f) {
    finding("internal failure that the format does not prescribe", f.what());
  }
}

// Reads `bytes`, which a writer produced; failing to is a finding.
template <class R>
auto must_read(R&& r, const char* what) {
  if (!r.ok()) finding(what, r.error().message().c_str());
  return std::move(r).value();
}

// Doubles as stored: equal, or both NaN (a NaN's payload need not survive
// the arithmetic of a reader that sums repeated terms).
inline bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

inline bool same_bound(const Bound& a, const Bound& b) {
  return a.is_value() == b.is_value() && (!a.is_value() || same_number(a.number(), b.number()));
}

// Every variable of `a` in `b` under the same id, name, type, bounds and
// partner, and as many variables in each.
inline bool same_variables(const Environment& a, const Environment& b) {
  if (a.size() != b.size()) return false;
  for (const auto& e : a.variables()) {
    const VariableRecord* o = b.find(e.key);
    if (o == nullptr || o->name != e.value.name || o->vtype != e.value.vtype || o->inverse != e.value.inverse ||
        !same_bound(o->bounds.lower, e.value.bounds.lower) || !same_bound(o->bounds.upper, e.value.bounds.upper)) {
      return false;
    }
  }
  return true;
}

// The non-zero items of an expression, each with its ids sorted, in one
// order whatever the order of its higher-order map.
inline std::vector<std::pair<std::vector<VarId>, double>> items_of(const Expression& e) {
  std::vector<std::pair<std::vector<VarId>, double>> out;
  e.for_each_item([&](std::span<const VarId> ids, double bias) {
    std::vector<VarId> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    out.emplace_back(std::move(sorted), bias);
  });
  std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  return out;
}

inline bool same_terms(const Expression& a, const Expression& b) {
  auto x = items_of(a);
  auto y = items_of(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].first != y[i].first || !same_number(x[i].second, y[i].second)) return false;
  }
  return true;
}

// With `generated_keys_differ`, two constraints whose names were both
// generated may differ in name (each reading drew its own numbers).
inline bool same_constraints(const ConstraintCollection& a, const ConstraintCollection& b,
                             bool generated_keys_differ = false) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a.at_index(i);
    const auto& y = b.at_index(i);
    const bool generated = generated_keys_differ && x.value.auto_name() && y.value.auto_name();
    if ((!generated && x.key != y.key) || x.value.comparator() != y.value.comparator() ||
        !same_number(x.value.rhs(), y.value.rhs()) || !same_terms(x.value.lhs(), y.value.lhs())) {
      return false;
    }
  }
  return true;
}

inline bool same_model(const Model& a, const Model& b, bool generated_keys_differ = false) {
  return a.name() == b.name() && a.sense() == b.sense() &&
         same_variables(*a.environment().read(), *b.environment().read()) && same_terms(a.objective(), b.objective()) &&
         same_constraints(a.constraints(), b.constraints(), generated_keys_differ);
}

}  // namespace ov::fuzz
