// Texts of bounds: the concrete `Bounds` of a variable, and the lazy bounds
// of a `PyBounds` made from the sides its caller gave (each side may be
// unset). Concrete bounds write a zero side as "0"; lazy bounds write every
// set side in the plain number form, so a side of -0.0 shows "-0".
#pragma once

#include <string>

#include "core/types.h"

namespace ov {

// Bounds whose sides may each be left unset.
using LazyBounds = BoundsRequest;

namespace bounds {

// "Bounds(lower=…, upper=…)": "Unbounded" or the value with the zero rule.
void fmt_bounds(const Bounds& bounds, std::string& out);
// "LazyBounds(lower=…, upper=…)" and "Bounds(lower=…, upper=…)"; an unset
// side is "None".
void fmt_lazy_bounds_repr(const LazyBounds& bounds, std::string& out);
void fmt_lazy_bounds_str(const LazyBounds& bounds, std::string& out);

}  // namespace bounds
}  // namespace ov
