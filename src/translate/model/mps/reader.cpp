// Building the model of a parsed MPS record. Each row's coefficients arrive
// by ascending column, and columns become variables in that same order, so
// every linear part is built by appending. Quadratic entries go through the
// core's products, which apply the type rules (a binary x*x is x).
#include "translate/model/mps/reader.h"

#include <cmath>

#include "core/util/format.h"
#include "translate/model/text_reader.h"

namespace ov::mps {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
// How many names ahead of their creation are hashed and prefetched.
constexpr std::size_t kAhead = 16;

Error bound_error(std::string_view head, std::string_view column, double value, std::string_view tail) {
  std::string number;
  write_number(number, value);
  return translate::translation_error({head, column, "'. Is ", number, tail});
}

bool near(double x, double target) { return std::abs(x - target) < kEpsilon; }

// What the column becomes: its type and the bounds asked for.
Result<std::pair<Vtype, std::optional<BoundsRequest>>> column_kind(const ParsedColumn& c) {
  using Kind = std::pair<Vtype, std::optional<BoundsRequest>>;
  if (c.binary) {
    if (c.bounds) {
      const Bounds& b = *c.bounds;
      if (b.lower.is_value() && !near(b.lower.number(), 0.0)) {
        return bound_error("Invalid lower bound for binary variable '", c.name, b.lower.number(), ", expected 0");
      }
      if (b.upper.is_value() && !near(b.upper.number(), 1.0)) {
        return bound_error("Invalid upper bound for binary variable '", c.name, b.upper.number(), ", expected 1");
      }
    }
    return Kind{Vtype::Binary, std::nullopt};
  }
  if (c.integer) {
    if (!c.bounds) return Kind{Vtype::Integer, std::nullopt};
    const Bounds& b = *c.bounds;
    for (const Bound& end : {b.lower, b.upper}) {
      if (end.is_value() && !near(end.number(), std::trunc(end.number()))) {
        return bound_error("Invalid bound for integer variable '", c.name, end.number(), ", expected integer");
      }
    }
    if (b.lower.is_value() && b.upper.is_value() && b.lower.number() == 0.0 && b.upper.number() == 1.0) {
      return Kind{Vtype::Binary, std::nullopt};
    }
    return Kind{Vtype::Integer, BoundsRequest{b.lower, b.upper}};
  }
  if (!c.bounds) return Kind{Vtype::Real, std::nullopt};
  return Kind{Vtype::Real, BoundsRequest{c.bounds->lower, c.bounds->upper}};
}

// Adds value * first * second to `e`, by the core's product rules.
Status add_product(Expression& e, const SharedEnvironment& env, const QuadEntry& q) {
  OV_TRY(Variable x, env.get_variable(q.first));
  OV_TRY(Variable y, env.get_variable(q.second));
  Expression term(env, q.value == 0.0 ? 0.0 : q.value);
  OV_CHECK(term.mul_assign_var_owned(std::move(x)));
  OV_CHECK(term.mul_assign_var_owned(std::move(y)));
  return e.add_assign_owned(std::move(term));
}

void add_linear(Expression& e, std::span<const Coefficient> coefficients, const std::vector<VarId>& ids) {
  e.linear().reserve(coefficients.size());
  for (const Coefficient& c : coefficients) e.linear().add_term(ids[c.column], c.value);
}

}  // namespace

Result<Model> build_model(ParsedMps parsed) {
  SharedEnvironment env = SharedEnvironment::new_empty();
  std::vector<VarId> ids;
  ids.reserve(parsed.columns.size());
  const std::size_t n = parsed.columns.size();
  {
    auto guard = env.write();
    guard->reserve(n);
    // The names are known ahead: each is hashed kAhead creations early and
    // its index slot loaded meanwhile, so the cache misses overlap.
    std::uint64_t ahead[kAhead];
    auto look_ahead = [&](std::size_t k) {
      if (k >= n) return;
      ahead[k % kAhead] = guard->name_hash(parsed.columns[k].name);
      guard->prefetch_name(ahead[k % kAhead]);
    };
    for (std::size_t k = 0; k < kAhead; ++k) look_ahead(k);
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t h = ahead[k % kAhead];
      look_ahead(k + kAhead);
      const ParsedColumn& c = parsed.columns[k];
      OV_TRY(auto kind, column_kind(c));
      OV_TRY(VarId id, guard->add_variable_hashed(c.name, h, kind.first, kind.second));
      ids.push_back(id);
    }
  }
  // The environment holds the names now; the record's copies go before the
  // constraints are built, which is when the reading needs most memory.
  std::vector<ParsedColumn>().swap(parsed.columns);

  Expression objective(env);
  objective.sub_assign_scalar(parsed.objective_offset);
  add_linear(objective, parsed.objective_coefficients, ids);
  for (const QuadEntry& q : parsed.quadratic_objective) OV_CHECK(add_product(objective, env, q));

  ConstraintCollection constraints;
  const std::size_t n_rows = parsed.constraint_rows.size();
  constraints.reserve(n_rows);
  std::uint64_t ahead[kAhead];
  auto look_ahead = [&](std::size_t k) {
    if (k >= n_rows) return;
    ahead[k % kAhead] = constraints.key_hash(parsed.constraint_rows[k].name);
    constraints.prefetch_key(ahead[k % kAhead]);
  };
  for (std::size_t k = 0; k < kAhead; ++k) look_ahead(k);
  for (std::size_t k = 0; k < n_rows; ++k) {
    ParsedRow& row = parsed.constraint_rows[k];
    const std::uint64_t h = ahead[k % kAhead];
    look_ahead(k + kAhead);
    Expression lhs(env);
    add_linear(lhs, std::span(parsed.coefficients).subspan(row.begin, row.end - row.begin), ids);
    for (const QuadEntry& q : row.quadratic) OV_CHECK(add_product(lhs, env, q));
    const Comparator comparator = row.type == RowType::L   ? Comparator::Le
                                  : row.type == RowType::G ? Comparator::Ge
                                                           : Comparator::Eq;
    std::string key = row.name;
    OV_TRY(Constraint c, Constraint::make(std::move(lhs), comparator, std::move(row.name), row.rhs));
    OV_CHECK(constraints.add_constraint_hashed(std::move(c), std::move(key), h));
  }

  Model model = Model::with_environment(std::move(parsed.name), parsed.sense, env);
  model.set_objective(std::move(objective));
  model.set_constraints(std::move(constraints));
  return model;
}

Result<Model> read_model(std::string text) {
  Result<ParsedMps> parsed = parse(text);
  std::string().swap(text);
  if (!parsed.ok()) return std::move(parsed).error();
  return build_model(std::move(parsed).value());
}

}  // namespace ov::mps
