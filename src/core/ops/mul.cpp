/*
 * Forms single product terms of variables, simplified by the types read from an environment's
 * records. VariableProducts multiplies one variable by each of a run of others and caches x's
 * inverse partner across the run. simplify_product counts each distinct factor in a FactorTable,
 * keeping first-appearance order, then turns the counts into a factor list. multiply_key_in
 * appends x to a key's factors, simplifies them and picks the term kind by how many ids remain.
 * The forms without `_in` take the read lock for one term.
 */
#include "core/ops/mul.h"

#include <utility>

namespace ov::mul {
namespace {

// One distinct variable of a product: how often it has appeared so far, and its type as read at
// its first appearance.
struct Factor {
  VarId id;
  std::uint64_t count;
  Vtype vtype;
};

// Factor tables stay small; past this many distinct factors an index keeps
// the lookups constant. No bench multiplies terms of that many factors; not tuned.
constexpr std::size_t kLinearScan = 16;

class FactorTable {
 public:
  Factor* find(VarId id) {
    if (index_) {
      std::size_t* i = index_->find(id);
      return i ? &factors_[*i] : nullptr;
    }
    for (auto& f : factors_) {
      if (f.id == id) return &f;
    }
    return nullptr;
  }
  // Appends with count 0, so the caller increments it. When the table passes kLinearScan entries
  // (on the 17th insert), the index is built over all of them at once; later inserts add only
  // their own id. Callers insert only ids that find missed.
  Factor& insert(VarId id, Vtype vtype) {
    factors_.push_back({id, 0, vtype});
    if (index_) {
      index_->push_unchecked(id, factors_.size() - 1);
    } else if (factors_.size() > kLinearScan) {
      index_.emplace();
      for (std::size_t i = 0; i < factors_.size(); ++i) index_->push_unchecked(factors_[i].id, i);
    }
    return factors_.back();
  }
  const std::vector<Factor>& factors() const { return factors_; }

 private:
  std::vector<Factor> factors_;
  std::optional<OrderedMap<VarId, std::size_t>> index_;
};

bool is_binary_kind(Vtype t) { return t == Vtype::Binary || t == Vtype::InvertedBinary; }

}  // namespace

ProductTerm VariableProducts::operator()(VarId y, double coefficient) {
  Vtype t = env_.record(y).vtype;
  if (x_ == y) {
    if (is_binary_kind(t)) return ProductTerm::linear(y, coefficient);
    if (t == Vtype::Spin) return ProductTerm::constant(coefficient);
    return ProductTerm::quadratic(x_, y, coefficient);
  }
  if (is_binary_kind(t)) {
    if (!partner_known_) {
      partner_ = env_.record(x_).inverse;
      partner_known_ = true;
    }
    if (partner_ == y) return ProductTerm::constant(0.0);
  }
  return ProductTerm::quadratic(x_, y, coefficient);
}

ProductTerm variable_product_in(const Environment& env, VarId x, VarId y, double coefficient) {
  return VariableProducts(env, x)(y, coefficient);
}

ProductTerm variable_product(const Variable& x, VarId y, double coefficient) {
  auto env = x.env().read();
  return variable_product_in(*env, x.id(), y, coefficient);
}

std::optional<std::vector<VarId>> simplify_product(std::span<const VarId> factors, const Environment& env) {
  FactorTable table;
  for (VarId id : factors) {
    const VariableRecord& rec = env.record(id);
    // A factor whose partner is already listed makes the product zero; a pair is caught when its
    // second member arrives.
    if (rec.inverse && table.find(*rec.inverse)) return std::nullopt;
    Factor* f = table.find(id);
    if (!f) f = &table.insert(id, rec.vtype);
    ++f->count;
  }
  std::vector<VarId> out;
  for (const Factor& f : table.factors()) {
    switch (f.vtype) {
      case Vtype::Binary:
        out.push_back(f.id);
        break;
      case Vtype::Spin:
        if (f.count % 2 == 1) out.push_back(f.id);
        break;
      case Vtype::InvertedBinary:
      case Vtype::Integer:
      case Vtype::Real:
        out.insert(out.end(), f.count, f.id);
        break;
    }
  }
  return out;
}

ProductTerm multiply_key_in(const Environment& env, VarId x, std::vector<VarId> factors, double bias) {
  factors.push_back(x);
  std::optional<std::vector<VarId>> simplified = simplify_product(factors, env);
  if (!simplified) return ProductTerm::constant(0.0);
  std::vector<VarId>& ids = *simplified;
  // E.g. spin s times factors {s, b}, with b binary: s counts 2 and drops, leaving {b}, a linear
  // term with the bias.
  switch (ids.size()) {
    case 0:
      return ProductTerm::constant(bias);
    case 1:
      return ProductTerm::linear(ids[0], bias);
    case 2:
      return ProductTerm::quadratic(ids[0], ids[1], bias);
    default:
      return ProductTerm::higher_order(std::move(ids), bias);
  }
}

ProductTerm multiply_key(const Variable& x, std::vector<VarId> factors, double bias) {
  auto env = x.env().read();
  return multiply_key_in(*env, x.id(), std::move(factors), bias);
}

}  // namespace ov::mul
