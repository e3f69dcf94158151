// The term evaluator of LP expressions.
//
// Every product is the core's: the running product is held small (an offset
// and a coefficient on up to two variables, exactly the expression the core's
// products would hold) only while its next step is known to give the core's
// bits, and is otherwise an expression multiplied by the core's products.
// Finished terms are buffered and sorted once at the end, so a long
// expression costs O(n log n) however its ids are ordered; equal ids are
// summed in their order of arrival, as repeated additions would. A group's
// sum is the core's sum to the bit, entries that cancel and all, since it
// multiplies on (0 times inf is NaN); only the whole expression leaves out
// a sum that comes to 0.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/util/format.h"
#include "translate/model/lp/scan.h"

namespace ov::lp {

namespace {

using namespace scan;
using translate::translation_error;

using detail::VarRef;
using Buffers = detail::TermBuffers;

// A stable sort; the few terms of a row or a short product are sorted in
// place, without the buffer std::stable_sort allocates on every call.
template <class Terms, class Less>
void stable_sort_small(Terms& v, const Less& less) {
  // Exercised by tests/cpp/translate (rows of a few terms); rows of the benches are plain linear text.
  constexpr std::size_t kSmall = 32;
  if (v.size() > kSmall) {
    std::stable_sort(v.begin(), v.end(), less);
    return;
  }
  for (std::size_t i = 1; i < v.size(); ++i) {
    auto moving = v[i];
    std::size_t j = i;
    for (; j > 0 && less(moving, v[j - 1]); --j) v[j] = v[j - 1];
    v[j] = moving;
  }
}

}  // namespace

namespace scan {

// The entries of `sum`'s higher-order part (present) whose biases
// cancelled, taken out; a part left without entries is taken out too.
[[gnu::noinline]] void drop_zero_higher_order(Expression& sum) {
  OptionalBox<HigherOrder>& part = sum.higher_order();
  const HigherOrder::Map& entries = part->entries();
  const auto zero = [](const auto& e) { return is_zero(e.value); };
  if (std::none_of(entries.begin(), entries.end(), zero)) {
    if (entries.empty()) part.reset();
    return;
  }
  HigherOrder kept = HigherOrder::with_capacity(entries.size());
  for (const auto& e : entries) {
    if (!zero(e)) kept.entries().push_unchecked(e.key, e.value);
  }
  if (kept.empty()) {
    part.reset();
  } else {
    part = std::move(kept);
  }
}

void finish_linear(Expression& sum, Buffers& buf, bool keep_zero) {
  // Terms usually arrive in id order already; sorting them then changes nothing.
  const auto by_id = [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; };
  if (!std::is_sorted(buf.linear.begin(), buf.linear.end(), by_id)) {
    stable_sort_small(buf.linear, by_id);
  }
  Linear& lin = sum.linear();
  // A long row of distinct ids (an objective, a row over every column) is
  // handed over whole rather than copied: the copy would page in as much
  // again. The buffer then starts afresh, sized by the next text it reads.
  // Exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpParse (mean model: the objective and zum over 2^20 columns).
  constexpr std::size_t kHandOver = 1024;
  if (buf.linear.size() >= kHandOver && lin.empty() &&
      std::adjacent_find(buf.linear.begin(), buf.linear.end(),
                         [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx == b.idx; }) == buf.linear.end()) {
    lin.adopt_sorted(buf.linear);
    return;
  }
  lin.reserve(buf.linear.size());
  for (std::size_t i = 0; i < buf.linear.size();) {
    double total = buf.linear[i].bias;
    std::size_t j = i + 1;
    for (; j < buf.linear.size() && buf.linear[j].idx == buf.linear[i].idx; ++j) total += buf.linear[j].bias;
    if (keep_zero || !is_zero(total)) lin.append_sorted(buf.linear[i].idx, total);
    i = j;
  }
}

void finish_quadratic(Expression& sum, Buffers& buf, bool keep_zero) {
  const auto by_pair = [](const auto& a, const auto& b) { return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi; };
  if (!std::is_sorted(buf.quadratic.begin(), buf.quadratic.end(), by_pair)) {
    stable_sort_small(buf.quadratic, by_pair);
  }
  ColumnTerms& cols = buf.row;
  for (std::size_t i = 0; i < buf.quadratic.size();) {
    cols.clear();
    const VarId lo = buf.quadratic[i].lo;
    std::size_t j = i;
    while (j < buf.quadratic.size() && buf.quadratic[j].lo == lo) {
      const VarId hi = buf.quadratic[j].hi;
      double total = buf.quadratic[j].bias;
      for (++j; j < buf.quadratic.size() && buf.quadratic[j].lo == lo && buf.quadratic[j].hi == hi; ++j) {
        total += buf.quadratic[j].bias;
      }
      if (keep_zero || !is_zero(total)) cols.push_back({hi, total});
    }
    if (keep_zero) {
      // The sum holds no pair before its buffered ones: each row goes on the end.
      sum.quadratic_part().append_sorted_row(lo, cols);
    } else if (!cols.empty()) {
      sum.quadratic_part().add_sorted_row_terms(lo, cols);
    }
    i = j;
  }
}

}  // namespace scan

namespace {

Expression finish(Expression sum, Buffers& buf) {
  finish_into(sum, buf);
  return sum;
}

// The buffered terms into a group's sum as the core's additions leave it:
// sums of 0 kept, and the pair part present once a product had one.
void finish_exact(Expression& sum, Buffers& buf) {
  finish_linear(sum, buf, true);
  if (buf.has_quadratic) {
    sum.quadratic_part();
    finish_quadratic(sum, buf, true);
  }
}

class Evaluator {
 public:
  // `refs[name]` is the variable of the identifier interned as `name`.
  Evaluator(std::span<const Token> tokens, const SharedEnvironment& env, const std::vector<VarRef>& refs,
            Buffers& top)
      : tokens_(tokens), env_(env), refs_(refs), top_(top) {}

  Result<Expression> run() {
    OV_CHECK(match_groups());
    return evaluate(0, tokens_.size(), 0);
  }

 private:
  // The running product, as the expression the core's products make of it:
  // while it is small, `offset` plus `coef` times the variables `ids` (none;
  // one, a linear term; two, a pair term), with `coef` stored even when 0 as
  // the core stores it; otherwise the expression `full`. Numbers that
  // multiply a full product wait in `factors` until something else comes, so
  // that a run of them walks its terms once (see `apply_factors`).
  struct Product {
    double offset = 1.0;
    double coef = 0.0;
    VarId ids[2] = {0, 0};
    Vtype first_type = Vtype::Real;  // of ids[0]
    std::size_t count = 0;
    std::optional<Expression> full;
    std::vector<double> factors;
    bool touched = false;
    // The empty product of the given sign; the room of `factors` stays.
    void restart(double sign) {
      offset = sign;
      count = 0;
      full.reset();
      factors.clear();
      touched = false;
    }
  };

  // `top_.closes[i]`, for each opening token i, the index of its closing one.
  Status match_groups();
  // Multiplying out costs `terms` of the budget that every expression of one
  // reading shares; a text that would take more is refused.
  Status charge(std::size_t terms) const;
  // What multiplying by `e` costs per term of the other factor.
  static std::size_t weight(const Expression& e);
  Result<Expression> evaluate(std::size_t begin, std::size_t end, std::size_t depth);
  // The steps of `evaluate`, one per kind of operand at token `i` (a number
  // or a variable, with its power if any; a group), each leaving `i` at the
  // last token it read.
  Status take_number(Product& p, std::size_t& i, std::size_t end) const;
  Status take_variable(Product& p, std::size_t& i, std::size_t end) const;
  Status take_group(Product& p, std::size_t& i, std::size_t end, std::size_t depth);
  static Error caret_error() { return translation_error("expected a number after the caret (^) symbol"); }
  Expression to_full(const Product& p) const;
  // The small product made full, with its waiting numbers applied.
  Status make_full(Product& p) const;
  // The full product multiplied by its waiting numbers, in their order.
  Status apply_factors(Product& p) const { return p.factors.empty() ? ok_status() : multiply_by_factors(p); }
  Status multiply_by_factors(Product& p) const;
  Status mul_var(Product& p, const VarRef& v) const;
  // Times the variable's square, the core's `Variable::pow(2)`.
  Status mul_square(Product& p, const VarRef& v) const;
  Status add_to(Product& p, Expression& sum, Buffers& buf) const;

  std::span<const Token> tokens_;
  const SharedEnvironment& env_;
  const std::vector<VarRef>& refs_;
  Buffers& top_;  // the outermost level's; groups take buffers of their own
  std::size_t first_ = 0;  // index in `tokens_` of `top_.closes[0]`
};

Status Evaluator::match_groups() {
  std::vector<std::uint32_t>& closes = top_.closes;
  closes.clear();
  const auto open = std::find_if(tokens_.begin(), tokens_.end(),
                                 [](const Token& t) { return t.kind == Token::Kind::LParen; });
  if (open == tokens_.end()) return ok_status();
  first_ = static_cast<std::size_t>(open - tokens_.begin());
  const auto n = static_cast<std::uint32_t>(tokens_.size());
  closes.assign(n - first_, n);
  std::vector<std::uint32_t>& stack = top_.open_groups;
  stack.clear();
  for (std::uint32_t i = static_cast<std::uint32_t>(first_); i < n; ++i) {
    if (tokens_[i].kind == Token::Kind::LParen) {
      if (stack.size() == kMaxNesting) return nesting_error();
      stack.push_back(i);
    } else if (tokens_[i].kind == Token::Kind::RParen && !stack.empty()) {
      closes[stack.back() - first_] = i;
      stack.pop_back();
    }
  }
  return ok_status();
}

Status Evaluator::charge(std::size_t terms) const {
  if (terms <= top_.budget) {
    top_.budget -= terms;
    return ok_status();
  }
  top_.budget = 0;
  return translation_error("LP expression too large to multiply out: its products exceed " +
                     std::to_string(kExpansionCap) + " terms, or " + std::to_string(kExpansionPerToken) +
                     " per token of the text");
}

std::size_t Evaluator::weight(const Expression& e) {
  // A term weighs as many variables as it has: the key of a product is built
  // from both factors' variables, so the work of a product grows with the
  // degree as well as with the number of terms.
  std::size_t n = 1 + e.linear().size();
  if (e.quadratic()) {
    for (const TwoVarTerm& row : e.quadratic()->adj()) n += 2 * row.neighborhood.terms.size();
  }
  if (e.higher_order() && e.higher_order()->size() != 0) {
    n += e.higher_order()->size() * e.higher_order()->max_degree();
  }
  return n;
}

Expression Evaluator::to_full(const Product& p) const {
  Expression e(env_);
  e.set_offset(p.offset);
  // The term exactly as the core holds it, a coefficient of 0 included.
  if (p.count == 1) e.linear().append_sorted(p.ids[0], p.coef);
  if (p.count == 2) e.quadratic_part().entry(p.ids[0], p.ids[1]) = p.coef;
  return e;
}

Status Evaluator::make_full(Product& p) const {
  if (!p.full) p.full = to_full(p);
  return apply_factors(p);
}

// The types whose products of two variables the small product forms itself:
// a binary times itself is itself, and no pair meets an inverse partner.
bool plain_type(Vtype t) { return t == Vtype::Real || t == Vtype::Integer || t == Vtype::Binary; }

Status Evaluator::mul_var(Product& p, const VarRef& v) const {
  // The core's product by a variable starts a new expression (offset 0.0)
  // holding the old offset times the variable and each term times it.
  if (!p.full && p.count == 0) {
    if (!is_zero(p.offset)) {
      p.coef = p.offset;
      p.ids[0] = v.id;
      p.first_type = v.vtype;
      p.count = 1;
    }
    p.offset = 0.0;
    return ok_status();
  }
  if (!p.full && p.count == 1 && is_zero(p.offset) && plain_type(v.vtype) && plain_type(p.first_type)) {
    p.offset = 0.0;
    if (is_zero(p.coef)) {
      p.count = 0;  // a product term of 0 is not added
    } else if (v.id != p.ids[0] || v.vtype != Vtype::Binary) {
      p.ids[1] = v.id;
      p.count = 2;
    }
    return ok_status();
  }
  OV_CHECK(make_full(p));
  OV_CHECK(charge(weight(*p.full)));
  return p.full->mul_assign_var(Variable(env_, v.id));
}

Status Evaluator::mul_square(Product& p, const VarRef& v) const {
  // Two products by the variable give the product by its square while the
  // small product has nothing the square's terms of 0 would turn into NaN
  // (a finite offset; or a finite coefficient and an offset of 0).
  const bool twice = !p.full && plain_type(v.vtype) &&
                     (p.count == 0 ? std::isfinite(p.offset)
                                   : p.count == 1 && is_zero(p.offset) && std::isfinite(p.coef) &&
                                         plain_type(p.first_type));
  if (twice) {
    OV_CHECK(mul_var(p, v));
    return mul_var(p, v);
  }
  OV_CHECK(make_full(p));
  OV_TRY(Expression square, Variable(env_, v.id).pow(2));
  OV_CHECK(charge(weight(*p.full) * weight(square)));
  return p.full->mul_assign_owned(std::move(square));
}

Status Evaluator::multiply_by_factors(Product& p) const {
  const std::vector<double>& factors = p.factors;
  Expression& e = *p.full;
  if (factors.size() == 1) {
    OV_CHECK(charge(weight(e)));
    e.mul_assign_scalar(factors[0]);
    p.factors.clear();
    return ok_status();
  }
  // Each bias is multiplied by every factor in turn, as the scalar products
  // one by one would; a bias of 1 or -1 takes the same steps as the factors'
  // own product from 1 or -1, so it is given that product at once. A sum's
  // terms mostly have such biases: a run of numbers after a group then costs
  // the sum's length once, not once per number.
  double from_one = 1.0;
  double from_minus_one = -1.0;
  for (double f : factors) {
    from_one *= f;
    from_minus_one *= f;
  }
  const auto unit = [](double b) { return b == 1.0 || b == -1.0; };
  const auto scaled = [&](double b) {
    if (b == 1.0) return from_one;
    if (b == -1.0) return from_minus_one;
    for (double f : factors) b *= f;
    return b;
  };
  std::size_t others = 1;  // the offset
  for (const OneVarTerm& t : e.linear().biases()) others += unit(t.bias) ? 0 : 1;
  if (e.quadratic()) e.quadratic()->for_each([&](VarId, VarId, double b) { others += unit(b) ? 0 : 1; });
  if (e.higher_order()) {
    for (const auto& h : e.higher_order()->entries()) others += unit(h.value) ? 0 : 1;
  }
  OV_CHECK(charge(weight(e)));
  OV_CHECK(charge(others * (factors.size() - 1)));
  e.set_offset(scaled(e.offset()));
  for (OneVarTerm& t : e.linear().entries_to_rewrite()) t.bias = scaled(t.bias);
  if (e.quadratic()) {
    // Rewritten row by row as handed over, and handed back in their order.
    for (TwoVarTerm& row : e.quadratic()->release_rows()) {
      for (OneVarTerm& t : row.neighborhood.terms) t.bias = scaled(t.bias);
      e.quadratic()->append_sorted_row(row.idx, std::move(row.neighborhood.terms));
    }
  }
  if (e.higher_order()) {
    for (auto& h : e.higher_order()->entries()) h.value = scaled(h.value);
  }
  p.factors.clear();
  return ok_status();
}

Status Evaluator::add_to(Product& p, Expression& sum, Buffers& buf) const {
  // The core's sum: the offset added; linear terms of 0 skipped; the first
  // pair part taken whole (terms of 0 too), later ones without their terms
  // of 0. An offset of 0 added changes nothing: the sum's never is -0.0.
  if (!p.full) {
    sum.add_assign_scalar(p.offset);
    if (p.count == 1 && !is_zero(p.coef)) buf.linear.push_back({p.ids[0], p.coef});
    if (p.count == 2) {
      if (!buf.has_quadratic || !is_zero(p.coef)) {
        buf.quadratic.push_back({std::min(p.ids[0], p.ids[1]), std::max(p.ids[0], p.ids[1]), p.coef});
      }
      buf.has_quadratic = true;
    }
    return ok_status();
  }
  OV_CHECK(apply_factors(p));
  const Expression& f = *p.full;
  sum.add_assign_scalar(f.offset());
  for (const OneVarTerm& t : f.linear().biases()) {
    if (!is_zero(t.bias)) buf.linear.push_back(t);
  }
  if (f.quadratic()) {
    const bool whole = !buf.has_quadratic;
    f.quadratic()->for_each([&](VarId r, VarId c, double b) {
      if (whole || !is_zero(b)) buf.quadratic.push_back({r, c, b});
    });
    buf.has_quadratic = true;
  }
  if (f.higher_order()) {
    Expression higher(env_);
    higher.higher_order() = f.higher_order();
    (void)sum.add_assign(higher).expect();
  }
  return ok_status();
}

Result<Expression> Evaluator::evaluate(std::size_t begin, std::size_t end, std::size_t depth) {
  if (depth > kMaxNesting) return nesting_error();
  Expression sum(env_);
  Buffers local(0);
  Buffers& buf = depth == 0 ? top_ : local;
  buf.linear.clear();
  buf.quadratic.clear();
  buf.has_quadratic = false;
  Product p;
  for (std::size_t i = begin; i < end; ++i) {
    const Token& t = tokens_[i];
    switch (t.kind) {
      case Token::Kind::Number: OV_CHECK(take_number(p, i, end)); break;
      case Token::Kind::Ident: OV_CHECK(take_variable(p, i, end)); break;
      case Token::Kind::Plus:
      case Token::Kind::Minus:
        if (p.touched) OV_CHECK(add_to(p, sum, buf));
        p.restart(t.kind == Token::Kind::Plus ? 1.0 : -1.0);
        break;
      case Token::Kind::LParen: OV_CHECK(take_group(p, i, end, depth)); break;
      case Token::Kind::Times:
      case Token::Kind::RParen:
      case Token::Kind::Caret: break;
    }
  }
  if (p.touched) OV_CHECK(add_to(p, sum, buf));
  // A group multiplies on as the core's sum left it; the whole expression
  // leaves out what cancelled.
  if (depth > 0) {
    finish_exact(sum, buf);
    return sum;
  }
  return finish(std::move(sum), buf);
}

Status Evaluator::take_number(Product& p, std::size_t& i, std::size_t end) const {
  const Token& t = tokens_[i];
  double factor = t.number;
  if (i + 1 < end && tokens_[i + 1].kind == Token::Kind::Caret) {
    if (i + 2 >= end || tokens_[i + 2].kind != Token::Kind::Number) return caret_error();
    factor = std::pow(t.number, tokens_[i + 2].number);
    i += 2;
  }
  p.touched = true;
  // The core's product by a number: the offset and every bias times it, or,
  // by 0, the terms dropped (a pair part stays, empty: only a full product
  // holds that).
  if (!p.full && !(p.count == 2 && is_zero(factor))) {
    p.offset *= factor;
    if (p.count != 0) {
      if (is_zero(factor)) {
        p.count = 0;
      } else {
        p.coef *= factor;
      }
    }
    return ok_status();
  }
  if (!p.full) p.full = to_full(p);
  // Multiplying by 1 changes no bias, not even a NaN's; by 0 empties
  // parts, which the waiting numbers must have met first.
  if (is_zero(factor)) {
    OV_CHECK(apply_factors(p));
    OV_CHECK(charge(weight(*p.full)));
    p.full->mul_assign_scalar(factor);
  } else if (factor != 1.0) {
    p.factors.push_back(factor);
  }
  return ok_status();
}

Status Evaluator::take_variable(Product& p, std::size_t& i, std::size_t end) const {
  const VarRef& v = refs_[tokens_[i].name];
  p.touched = true;
  if (i + 1 < end && tokens_[i + 1].kind == Token::Kind::Caret) {
    if (i + 2 >= end || tokens_[i + 2].kind != Token::Kind::Number) return caret_error();
    const double e = tokens_[i + 2].number;
    if (e != 2.0) {
      return translation_error("LP files do not support powering a variable with a power != 2.0, is '" +
                               number_text(e) + "'");
    }
    i += 2;
    return mul_square(p, v);
  }
  return mul_var(p, v);
}

Status Evaluator::take_group(Product& p, std::size_t& i, std::size_t end, std::size_t depth) {
  // The group runs to its matching closing token (or to the end of the
  // enclosing group when it has none).
  const std::size_t close = std::min<std::size_t>(top_.closes[i - first_], end);
  OV_TRY(Expression group, evaluate(i + 1, close, depth + 1));
  OV_CHECK(make_full(p));
  OV_CHECK(charge(weight(*p.full) * weight(group)));
  OV_CHECK(p.full->mul_assign_owned(std::move(group)));
  p.touched = true;
  i = close;  // the caller's loop steps past the closing token
  return ok_status();
}

}  // namespace

namespace detail {

Result<Expression> evaluate_interned(std::span<const Token> tokens, const SharedEnvironment& env,
                                     const std::vector<VarRef>& refs) {
  TermBuffers buffers(expansion_budget(tokens.size()));
  return Evaluator(tokens, env, refs, buffers).run();
}

Result<Expression> evaluate_interned(std::span<const Token> tokens, const SharedEnvironment& env,
                                     const std::vector<VarRef>& refs, TermBuffers& buffers) {
  return Evaluator(tokens, env, refs, buffers).run();
}

}  // namespace detail

Result<Expression> evaluate_term(std::span<const Token> tokens, const NameTable& names,
                                 const SharedEnvironment& env) {
  std::vector<VarRef> refs(names.size(), VarRef{0, Vtype::Real});
  std::vector<bool> resolved(names.size(), false);
  for (const Token& t : tokens) {
    if (t.kind != Token::Kind::Ident || resolved[t.name]) continue;
    auto guard = env.read();
    OV_TRY(VarId id, guard->id_of(names.name(t.name)));
    refs[t.name] = {id, guard->record(id).vtype};
    resolved[t.name] = true;
  }
  detail::TermBuffers buffers(expansion_budget(tokens.size()));
  return Evaluator(tokens, env, refs, buffers).run();
}

}  // namespace ov::lp
