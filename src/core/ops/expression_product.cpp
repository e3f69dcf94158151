// Products of expressions: every term of one operand times every term of the
// other, each single product simplified by the variables' types. The terms
// are formed in a fixed order of four batches (times f's offset, linear,
// quadratic, higher-order part) and added to a fresh accumulator as they are
// formed, which sums biases landing on one term in exactly that order. The
// environment's read lock is taken once for a whole product. A product is
// as large as its output: every term of one operand meets every term of the
// other, so (sum of n terms) squared forms n^2 terms by its specified steps.
#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "core/expression/expression.h"
#include "core/ops/checks.h"
#include "core/ops/mul.h"

namespace ov {
namespace {

struct KeyTerm {
  std::vector<VarId> ids;
  double bias;
};

std::vector<KeyTerm> parsed(const OptionalBox<HigherOrder>& part) {
  std::vector<KeyTerm> out;
  if (!part) return out;
  out.reserve(part->size());
  for (const auto& e : *part) out.push_back({higher_order::key_to_indices(e.key), e.value});
  return out;
}

struct PairTerm {
  VarId u;
  VarId v;
  double bias;
};

std::vector<PairTerm> pairs(const OptionalBox<Quadratic>& part) {
  std::vector<PairTerm> out;
  if (part) part->for_each([&](VarId u, VarId v, double b) { out.push_back({u, v, b}); });
  return out;
}

std::vector<VarId> concat(const std::vector<VarId>& a, std::initializer_list<VarId> b) {
  std::vector<VarId> out;
  out.reserve(a.size() + b.size());
  out.insert(out.end(), a.begin(), a.end());
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

ProductTerm times_bias(ProductTerm t, double factor) {
  t.bias *= factor;
  return t;
}

// Below this many pairs, linear-by-linear products go straight into the
// accumulator; above it, through row buckets. Exercised by
// bench/core/expression_bench.cpp BM_ProductLinearDisjoint and BM_ProductLinearSame; not tuned.
constexpr std::size_t kBucketedProducts = 4096;

// Stable sort by column of contributions that arrive as a few ascending runs:
// runs are merged pairwise, and a merge keeps the earlier run first on equal
// columns, so each entry's contributions stay in arrival order.
void sort_runs_stable(std::vector<OneVarTerm>& v) {
  std::vector<std::size_t> bounds = {0};
  for (std::size_t i = 1; i < v.size(); ++i) {
    if (v[i].idx < v[i - 1].idx) bounds.push_back(i);
  }
  bounds.push_back(v.size());
  auto before = [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; };
  while (bounds.size() > 2) {
    std::vector<std::size_t> next = {0};
    for (std::size_t k = 0; k + 2 < bounds.size(); k += 2) {
      std::inplace_merge(v.begin() + bounds[k], v.begin() + bounds[k + 1], v.begin() + bounds[k + 2], before);
      next.push_back(bounds[k + 2]);
    }
    if (next.back() != v.size()) next.push_back(v.size());
    bounds = std::move(next);
  }
}

// Every linear term of e times every linear term of f, added to `acc` with
// exactly the effect of adding each product term of `mul::variable_product`
// in the order (e's term outer, f's inner), the same rules inlined. Constant
// and linear results go in at once. Pair results
// collect per row in arrival order (a pair (i, j) belongs to row min(i, j):
// the bucket of e's term i when i <= j, else of f's term j, so a row held by
// both operands reads e's bucket, which filled earlier, then f's), and each
// row is then merged into the quadratic part in one pass instead of one
// scattered search per term.
void add_linear_products_bucketed(Expression& acc, const Environment& env, std::span<const OneVarTerm> el,
                                  std::span<const OneVarTerm> fl) {
  auto id_before = [](const OneVarTerm& t, VarId id) { return t.idx < id; };
  auto id_after = [](VarId id, const OneVarTerm& t) { return id < t.idx; };
  // Every pair reads the right factor's type: read each once. (e has terms,
  // so each of f's records is read in any case.)
  std::vector<Vtype> f_types(fl.size());
  std::vector<std::vector<OneVarTerm>> by_f(fl.size());
  for (std::size_t q = 0; q < fl.size(); ++q) {
    f_types[q] = env.record(fl[q].idx).vtype;
    auto later = std::upper_bound(el.begin(), el.end(), fl[q].idx, id_after);
    by_f[q].reserve(static_cast<std::size_t>(el.end() - later));
  }
  std::vector<std::vector<OneVarTerm>> by_e(el.size());
  bool any = false;
  for (std::size_t p = 0; p < el.size(); ++p) {
    const VarId i = el[p].idx;
    const double a = el[p].bias;
    std::optional<std::optional<VarId>> partner;  // read on first need
    std::vector<OneVarTerm>& own = by_e[p];
    own.reserve(static_cast<std::size_t>(fl.end() - std::lower_bound(fl.begin(), fl.end(), i, id_before)));
    for (std::size_t q = 0; q < fl.size(); ++q) {
      const VarId j = fl[q].idx;
      const Vtype t = f_types[q];
      const bool binary = t == Vtype::Binary || t == Vtype::InvertedBinary;
      if (i == j) {
        if (binary) {
          acc.linear().add_term(j, fl[q].bias * a);
          continue;
        }
        if (t == Vtype::Spin) {
          acc.add_assign_scalar(fl[q].bias * a);
          continue;
        }
      } else if (binary) {
        if (!partner) partner = env.record(i).inverse;
        if (*partner == j) {
          acc.add_assign_scalar(0.0 * a);
          continue;
        }
      }
      const double bias = fl[q].bias * a;
      if (is_zero(bias)) continue;
      any = true;
      if (i <= j) {
        own.push_back({j, bias});
      } else {
        by_f[q].push_back({i, bias});
      }
    }
  }
  if (!any) return;
  Quadratic& quad = acc.quadratic_part();
  std::vector<OneVarTerm> row;
  std::size_t p = 0, q = 0;
  while (p < el.size() || q < fl.size()) {
    VarId lo;
    row.clear();
    if (q == fl.size() || (p < el.size() && el[p].idx <= fl[q].idx)) {
      lo = el[p].idx;
      row.swap(by_e[p++]);
      if (q < fl.size() && fl[q].idx == lo) row.insert(row.end(), by_f[q].begin(), by_f[q].end()), ++q;
    } else {
      lo = fl[q].idx;
      row.swap(by_f[q++]);
    }
    sort_runs_stable(row);
    quad.add_sorted_row_terms(lo, row);
  }
}

// The left operand of a product as the batches read it: its linear terms in
// place, its quadratic and higher-order terms listed once (empty lists for
// absent parts).
struct Multiplicand {
  double offset;
  std::span<const OneVarTerm> linear;
  std::vector<PairTerm> quadratic;
  std::vector<KeyTerm> higher_order;
};

Multiplicand multiplicand_of(const Expression& e) {
  return {e.offset(), e.linear().biases(), pairs(e.quadratic()), parsed(e.higher_order())};
}

// The first batch: e times f's offset `cf`, part by part.
void add_times_offset(Expression& acc, const Multiplicand& e, double cf) {
  acc.add_product_term(ProductTerm::constant(e.offset * cf));
  for (const auto& t : e.linear) acc.add_product_term(ProductTerm::linear(t.idx, t.bias * cf));
  for (const auto& q : e.quadratic) acc.add_product_term(ProductTerm::quadratic(q.u, q.v, q.bias * cf));
  for (const auto& h : e.higher_order) acc.add_product_term(ProductTerm::higher_order(h.ids, h.bias * cf));
}

// The second batch: e times f's linear terms `fl`. Linear by linear goes
// term by term while the pairs are few, through row buckets beyond that.
void add_times_linear(Expression& acc, const Environment& env, const Multiplicand& e,
                      std::span<const OneVarTerm> fl) {
  for (const auto& t : fl) acc.add_product_term(ProductTerm::linear(t.idx, t.bias * e.offset));
  if (e.linear.size() * fl.size() < kBucketedProducts) {
    for (const auto& a : e.linear) {
      mul::VariableProducts times(env, a.idx);
      for (const auto& b : fl) acc.add_product_term(times_bias(times(b.idx, b.bias), a.bias));
    }
  } else {
    add_linear_products_bucketed(acc, env, e.linear, fl);
  }
  for (const auto& b : fl) {
    for (const auto& q : e.quadratic) {
      acc.add_product_term(times_bias(mul::multiply_key_in(env, b.idx, {q.u, q.v}, q.bias), b.bias));
    }
  }
  for (const auto& b : fl) {
    for (const auto& h : e.higher_order) {
      acc.add_product_term(times_bias(mul::multiply_key_in(env, b.idx, h.ids, h.bias), b.bias));
    }
  }
}

// The third batch: e times f's quadratic terms `fq`.
void add_times_quadratic(Expression& acc, const Environment& env, const Multiplicand& e,
                         const std::vector<PairTerm>& fq) {
  for (const auto& p : fq) acc.add_product_term(ProductTerm::quadratic(p.u, p.v, p.bias * e.offset));
  for (const auto& a : e.linear) {
    for (const auto& p : fq) {
      acc.add_product_term(times_bias(mul::multiply_key_in(env, a.idx, {p.u, p.v}, p.bias), a.bias));
    }
  }
  for (const auto& q : e.quadratic) {
    for (const auto& p : fq) {
      acc.add_product_term(mul::multiply_key_in(env, q.u, {q.v, p.u, p.v}, q.bias * p.bias));
    }
  }
  for (const auto& p : fq) {
    for (const auto& h : e.higher_order) {
      acc.add_product_term(mul::multiply_key_in(env, p.u, concat(h.ids, {p.v}), h.bias * p.bias));
    }
  }
}

// The fourth batch: e times f's higher-order terms `fh`.
void add_times_higher_order(Expression& acc, const Environment& env, const Multiplicand& e,
                            const std::vector<KeyTerm>& fh) {
  for (const auto& k : fh) acc.add_product_term(ProductTerm::higher_order(k.ids, k.bias * e.offset));
  for (const auto& a : e.linear) {
    for (const auto& k : fh) {
      acc.add_product_term(times_bias(mul::multiply_key_in(env, a.idx, k.ids, k.bias), a.bias));
    }
  }
  for (const auto& q : e.quadratic) {
    for (const auto& k : fh) {
      acc.add_product_term(mul::multiply_key_in(env, q.u, concat(k.ids, {q.v}), k.bias * q.bias));
    }
  }
  for (const auto& h : e.higher_order) {
    for (const auto& k : fh) {
      // Which id multiplies and which are listed does not change the term.
      std::vector<VarId> ids = concat(h.ids, {});
      ids.insert(ids.end(), k.ids.begin(), k.ids.end() - 1);
      acc.add_product_term(mul::multiply_key_in(env, k.ids.back(), std::move(ids), h.bias * k.bias));
    }
  }
}

}  // namespace

void Expression::add_product_term(const ProductTerm& t) {
  switch (t.kind) {
    case ProductTerm::Kind::Constant:
      offset_ += t.bias;
      return;
    case ProductTerm::Kind::Linear:
      linear_.add_term(t.u, t.bias);
      return;
    case ProductTerm::Kind::Quadratic:
      if (!is_zero(t.bias)) quadratic_part().add_term(t.u, t.v, t.bias);
      return;
    case ProductTerm::Kind::HigherOrder:
      if (higher_order_) {
        higher_order_->entry(t.ids) += t.bias;
      } else if (!is_zero(t.bias)) {
        higher_order_.emplace().entry(t.ids) = t.bias;
      }
      return;
  }
}

void Expression::add_product_terms(std::vector<ProductTerm> terms) {
  for (const ProductTerm& t : terms) add_product_term(t);
}

Expression Expression::product_locked(const Expression& f, const Environment& env) const {
  Expression acc(env_);
  const Multiplicand e = multiplicand_of(*this);
  add_times_offset(acc, e, f.offset_);
  add_times_linear(acc, env, e, f.linear_.biases());
  if (f.quadratic_) add_times_quadratic(acc, env, e, pairs(f.quadratic_));
  if (f.higher_order_) add_times_higher_order(acc, env, e, parsed(f.higher_order_));
  return acc;
}

Status Expression::mul_assign(const Expression& f) {
  OV_CHECK(check_same_environment(env_, f.env_));
  Expression acc = [&] {
    auto env = env_.read();
    return product_locked(f, *env);
  }();
  *this = std::move(acc);
  return ok_status();
}

Result<Expression> Expression::mul(const Expression& f) const {
  OV_CHECK(check_same_environment(env_, f.env_));
  auto env = env_.read();
  return product_locked(f, *env);
}

Status Expression::mul_assign_var(const Variable& x) {
  OV_CHECK(check_variable_operand(env_, x));
  Expression acc(env_);
  {
    auto env = env_.read();
    acc.linear_.add_term(x.id(), offset_);
    mul::VariableProducts times(*env, x.id());
    for (const auto& t : linear_.biases()) acc.add_product_term(times(t.idx, t.bias));
    if (quadratic_) {
      quadratic_->for_each([&](VarId u, VarId v, double q) {
        acc.add_product_term(mul::multiply_key_in(*env, x.id(), {u, v}, q));
      });
    }
    if (higher_order_) {
      std::vector<VarId> ids;
      for (const auto& e : *higher_order_) {
        higher_order::key_to_indices_into(e.key, ids);
        acc.add_product_term(mul::multiply_key_in(*env, x.id(), ids, e.value));
      }
    }
  }
  *this = std::move(acc);
  return ok_status();
}

Result<Expression> Expression::mul_var(const Variable& x) const {
  Expression e = clone();
  OV_CHECK(e.mul_assign_var(x));
  return e;
}

}  // namespace ov
