// Storage-level members of an expression: its debug text and the bitwise
// comparison that power loops use to notice a fixed point.
#include "core/expression/expression.h"

#include <bit>
#include <span>
#include <cstdint>

namespace ov {
namespace {

// Compares the raw 64-bit patterns, so 0.0 and -0.0 differ and a NaN equals itself when its
// payload matches; `==` on doubles does neither.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Terms are paired by position, so the same terms stored in another order compare unequal.
bool same_terms(std::span<const OneVarTerm> a, std::span<const OneVarTerm> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].idx != b[i].idx || !same_bits(a[i].bias, b[i].bias)) return false;
  }
  return true;
}

bool same_quadratic(const Quadratic& a, const Quadratic& b) {
  // Row by row in storage order: the row ids and each row's column terms must match position for
  // position, not merely hold the same pairs.
  if (a.num_rows() != b.num_rows()) return false;
  for (std::size_t r = 0; r < a.num_rows(); ++r) {
    if (a.adj()[r].idx != b.adj()[r].idx ||
        !same_terms(a.adj()[r].neighborhood.terms, b.adj()[r].neighborhood.terms)) {
      return false;
    }
  }
  return true;
}

bool same_higher_order(const HigherOrder& a, const HigherOrder& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Entries are paired by index rather than looked up by key, which is why the entry order must
    // also match.
    const auto& x = a.entries().at_index(i);
    const auto& y = b.entries().at_index(i);
    if (x.key != y.key || !same_bits(x.value, y.value)) return false;
  }
  return true;
}

}  // namespace

bool Expression::identical(const Expression& a, const Expression& b) {
  // The cheap checks run first (environment handle, offset bits, linear terms) before the optional
  // parts are walked.
  if (!a.env_.same_env(b.env_) || !same_bits(a.offset_, b.offset_) ||
      !same_terms(a.linear_.biases(), b.linear_.biases())) {
    return false;
  }
  // An absent part and a present but empty one count as different here.
  if (a.quadratic_.has_value() != b.quadratic_.has_value() ||
      (a.quadratic_ && !same_quadratic(*a.quadratic_, *b.quadratic_))) {
    return false;
  }
  if (a.higher_order_.has_value() != b.higher_order_.has_value() ||
      (a.higher_order_ && !same_higher_order(*a.higher_order_, *b.higher_order_))) {
    return false;
  }
  return true;
}

void Expression::fmt_debug(std::string& out) const {
  // The count of variables reads records under this one guard.
  auto guard = env_.read();
  out += "Expression { envidx: ";
  out += std::to_string(env_.id());
  out += ", offset: ";
  write_debug_f64(out, offset_);
  out += ", linear: ";
  linear_.write_debug(out);
  out += ", quadratic: ";
  if (quadratic_) {
    out += "Some(";
    quadratic_->write_debug(out);
    out += ')';
  } else {
    out += "None";
  }
  out += ", higher_order: ";
  if (higher_order_) {
    out += "Some(";
    higher_order_->write_debug(out);
    out += ')';
  } else {
    out += "None";
  }
  out += ", num_vars: ";
  // Counted with the guard already held rather than through `variable_ids()`, which would take the
  // read lock a second time.
  out += std::to_string(variable_ids_locked(*guard).size());
  out += " }";
}

std::string Expression::debug() const {
  std::string out;
  fmt_debug(out);
  return out;
}

std::string ProductTerm::debug() const {
  std::string out;
  // Each kind writes its own opening; the bias and the closing parenthesis are shared. A quadratic
  // term on ids 3 and 5 gives "Quadratic(3, 5, " followed by the bias text and ")".
  switch (kind) {
    case Kind::Constant:
      out += "Constant(";
      break;
    case Kind::Linear:
      out += "Linear(" + std::to_string(u) + ", ";
      break;
    case Kind::Quadratic:
      out += "Quadratic(" + std::to_string(u) + ", " + std::to_string(v) + ", ";
      break;
    case Kind::HigherOrder:
      out += "HigherOrder([";
      for (std::size_t i = 0; i < ids.size(); ++i) {
        // A comma goes before every id except the first.
        if (i) out += ", ";
        out += std::to_string(ids[i]);
      }
      out += "], ";
      break;
  }
  write_debug_f64(out, bias);
  out += ')';
  return out;
}

}  // namespace ov
