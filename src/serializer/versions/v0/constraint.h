// `SerConstraintCollection`: four parallel lists, one entry per constraint in
// the collection's order: the left side as a layout-0 `SerExpression`, the
// right-hand number, the comparator code (0 `Le`, 1 `Eq`, 2 `Ge`) and the
// name. The name written is the key the collection holds the entry under, so
// a collection whose keys differ from its constraints' names (after item
// assignment) reads back with every entry under its key; a collection filled
// by insertion, whose keys are its names, writes the same bytes either way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/model/constraint_collection.h"
#include "error/result.h"

namespace ov {

struct SerConstraintCollection {
  std::vector<std::string> lhsides;
  std::vector<double> rhsides;
  std::vector<std::uint32_t> comparators;
  std::vector<std::string> names;

  static SerConstraintCollection from_collection(const ConstraintCollection& collection);
  std::string encode_to_vec() const;
  static Result<ConstraintCollection> decode(std::string_view bytes, SharedEnvironment env);
};

// The wire code of a comparator and back; a code from 3 up is an internal failure.
std::uint32_t comparator_code(Comparator c);
Comparator comparator_from_code(std::uint32_t code);

}  // namespace ov
