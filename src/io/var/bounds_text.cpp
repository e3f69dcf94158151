// Bounds texts. A side is one of three things here: unset ("None"), unbounded
// ("Unbounded") or a number; only the concrete form applies the zero rule.
#include "io/var/bounds_text.h"

#include "io/number_forms.h"

namespace ov::bounds {
namespace {

void write_concrete_side(std::string& out, const Bound& b) {
  if (b.is_unbounded()) {
    out += "Unbounded";
  } else {
    write_number_zero_rule(out, b.number());
  }
}

void write_lazy_side(std::string& out, const std::optional<Bound>& b) {
  if (!b) {
    out += "None";
  } else {
    write(out, *b);
  }
}

void write_lazy(std::string& out, std::string_view head, const LazyBounds& bounds) {
  out += head;
  out += "(lower=";
  write_lazy_side(out, bounds.lower);
  out += ", upper=";
  write_lazy_side(out, bounds.upper);
  out += ')';
}

}  // namespace

void fmt_bounds(const Bounds& bounds, std::string& out) {
  out += "Bounds(lower=";
  write_concrete_side(out, bounds.lower);
  out += ", upper=";
  write_concrete_side(out, bounds.upper);
  out += ')';
}

void fmt_lazy_bounds_repr(const LazyBounds& bounds, std::string& out) {
  write_lazy(out, "LazyBounds", bounds);
}

void fmt_lazy_bounds_str(const LazyBounds& bounds, std::string& out) {
  write_lazy(out, "Bounds", bounds);
}

}  // namespace ov::bounds
