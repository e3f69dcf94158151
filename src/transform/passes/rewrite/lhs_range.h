// What the variables' types and bounds say about the values an expression can
// take: a lower bound over every point within the bounds, and whether every
// such point gives a whole number. Slack variables are sized from these, so
// that no feasible point of a constraint loses its slack value.
#pragma once

#include "core/expression/expression.h"

namespace ov::transform {

// A lower bound of the expression's value over all points within the
// variables' bounds (binary and inverted binary [0, 1], spin [-1, 1]);
// -infinity when an unbounded side makes it unbounded or a coefficient is
// not a number. Not always the minimum: products of several variables are
// bounded factor by factor.
double lower_bound_of(const Expression& e);

// Whether the expression takes only whole values there: every coefficient
// and the constant are whole numbers and no real variable takes part.
bool takes_whole_values(const Expression& e);

}  // namespace ov::transform
