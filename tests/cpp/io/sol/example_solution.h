// The solution of the table examples: sense Min; x Binary, y Integer,
// z Real; three samples (s0, s1, s2) shown in the order s1, s0, s2.
#pragma once

#include "../../core/solution/solution_test_util.h"

namespace ov::testing_util {

inline Solution example_solution() {
  Solution s = make_solution({Col{"x", ColumnKind::Binary, {1, 0, 1}},
                              Col{"y", ColumnKind::Integer, {2, -3, 10}},
                              Col{"z", ColumnKind::Real, {0.5, 2.25, 100.0}}},
                             {2, 1, 1});
  s.obj_values = std::vector<double>{1.5, -2.0, 3.0};
  s.raw_energies = std::vector<double>{1.5, -2.0, 3.0};
  s.feasible = FlagList{true, true, false};
  return s;
}

inline const char* kExampleSummary = "\n\nTotal samples: 4\nUnique samples: 3\nTotal variables: 3";

}  // namespace ov::testing_util
