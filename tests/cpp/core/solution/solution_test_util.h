// Small builders shared by the solution tests.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/solution/solution.h"

namespace ov::testing_util {

// Columns given as (name, kind, values); counts default to ones.
struct Col {
  std::string name;
  ColumnKind kind;
  std::vector<double> values;
};

inline Solution make_solution(std::initializer_list<Col> cols, std::vector<std::uint64_t> counts = {},
                              Sense sense = Sense::Min) {
  Solution s(sense);
  std::size_t n = 0;
  for (const auto& c : cols) {
    n = c.values.size();
    s.samples.insert(c.name, SampleColumn(c.kind, ValueList(c.values.begin(), c.values.end())));
  }
  s.counts = counts.empty() ? std::vector<std::uint64_t>(n, 1) : std::move(counts);
  return s;
}

inline std::vector<std::string> names_of(const FlagMap& flags) {
  std::vector<std::string> out;
  for (const auto& e : flags) out.push_back(e.key);
  return out;
}

}  // namespace ov::testing_util
