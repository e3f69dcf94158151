// Building the model of a parsed MPS record, in phases that each give back
// what the next ones no longer need: the rows' coefficients turned from the
// file's column-major triples into one run per row (after which the triples
// are gone), the variables (after which the column names live only in the
// environment), the objective, and the constraints, each row's run and
// record given back once its constraint is built. Each row's run is
// put in ascending column order, and columns become variables in that same
// order, so every linear part is built by appending. Quadratic entries go
// through the core's products, which apply the type rules (a binary x*x is x).
#include "translate/model/mps/reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/util/format.h"
#include "core/util/hash_ahead.h"
#include "translate/model/mps/pages.h"
#include "translate/model/text_file.h"
#include "translate/model/text_reader.h"

namespace ov::mps {
namespace {

constexpr double kEpsilon = 2.220446049250313e-16;
// How many names ahead of their creation are hashed and prefetched.
// Exercised by bench/core/translate/mps_reader_bench.cpp, BM_MpsBuild (mean model, 2^20 columns).
constexpr std::size_t kAhead = 16;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

Error bound_error(std::string_view head, std::string_view column, double value, std::string_view tail) {
  std::string number;
  write_number(number, value);
  return translate::translation_error({head, column, "'. Is ", number, tail});
}

bool near(double x, double target) { return std::abs(x - target) < kEpsilon; }

// What the column becomes: its type and the bounds asked for. An integer
// column no bound names runs from 0 to 1, so it is binary.
Result<std::pair<Vtype, std::optional<BoundsRequest>>> column_kind(std::string_view name, const ColumnInfo& c,
                                                                   const std::vector<ColumnBounds>& all) {
  using Kind = std::pair<Vtype, std::optional<BoundsRequest>>;
  const bool has_bounds = c.bounds != ColumnInfo::kNoBounds;
  const Bounds b = has_bounds ? all[c.bounds].bounds() : Bounds{Bound::value(0.0), Bound::value(1.0)};
  if (c.binary) {
    if (has_bounds) {
      if (b.lower.is_value() && !near(b.lower.number(), 0.0)) {
        return bound_error("Invalid lower bound for binary variable '", name, b.lower.number(), ", expected 0");
      }
      if (b.upper.is_value() && !near(b.upper.number(), 1.0)) {
        return bound_error("Invalid upper bound for binary variable '", name, b.upper.number(), ", expected 1");
      }
    }
    return Kind{Vtype::Binary, std::nullopt};
  }
  if (c.integer) {
    for (const Bound& end : {b.lower, b.upper}) {
      if (end.is_value() && !near(end.number(), std::trunc(end.number()))) {
        return bound_error("Invalid bound for integer variable '", name, end.number(), ", expected integer");
      }
    }
    if (b.lower.is_value() && b.upper.is_value() && b.lower.number() == 0.0 && b.upper.number() == 1.0) {
      return Kind{Vtype::Binary, std::nullopt};
    }
    return Kind{Vtype::Integer, BoundsRequest{b.lower, b.upper}};
  }
  if (!has_bounds) return Kind{Vtype::Real, std::nullopt};
  return Kind{Vtype::Real, BoundsRequest{b.lower, b.upper}};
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

// The variables' ids by rank. A new environment numbers its variables from
// 0 in order of creation, so the ids are the ranks themselves and the list
// is dropped; it is kept should the numbering ever differ.
struct VarIds {
  std::vector<VarId> ids;
  VarId operator[](std::uint32_t rank) const { return ids.empty() ? VarId{rank} : ids[rank]; }
};

// The variables, one per column in `order` (byte order of the names), so
// the ids follow that order. Gives each variable's id by rank.
Result<VarIds> add_variables(const ParsedMps& p, const SharedEnvironment& env, const std::vector<std::uint32_t>& order) {
  const std::uint32_t n = p.columns.size();
  std::vector<VarId> ids;
  ids.reserve(n);
  auto guard = env.write();
  guard->reserve(n);
  // The names are known ahead: each is hashed kAhead creations early and
  // its index slot loaded meanwhile, so the cache misses overlap.
  auto ahead = hash_ahead<kAhead, std::uint64_t>(n, [&](std::size_t k, std::uint64_t& h) {
    h = guard->name_hash(p.columns.name(order[k]));
    guard->prefetch_name(h);
  });
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t h = ahead.take(k);
    const std::string_view name = p.columns.name(order[k]);
    OV_TRY(auto kind, column_kind(name, p.column_info[order[k]], p.column_bounds));
    OV_TRY(VarId id, guard->add_variable_hashed(name, h, kind.first, kind.second));
    ids.push_back(id);
  }
  bool identity = true;
  for (std::uint32_t r = 0; r < n && identity; ++r) identity = ids[r] == VarId{r};
  if (identity) return VarIds{};
  return VarIds{std::move(ids)};
}

// The coefficients of the rows the model keeps, one run per row: run 0 is
// the objective, run 1 + k the k-th constraint row of ROWS. Run t is
// `[begin_of(t), end[t])`, in ascending rank; a column given twice for a row
// keeps its last value. The entries live in blocks, so those of the rows
// already built can be given back while the rest are built.
class Runs {
 public:
  // `end[t]` for t below `n_runs`; before `transpose` has filled them, the
  // counts and cursors of the counting sort.
  BlockList<std::size_t> end;

  explicit Runs(std::size_t n_runs) { end.resize(n_runs + 1, 0); }
  std::size_t begin_of(std::size_t t) const { return t == 0 ? 0 : end[t - 1]; }
  void allocate(std::size_t size) {
    for (std::size_t at = 0; at < size; at += kBlock) {
      ranks_.emplace_back(kBlock);
      values_.emplace_back(kBlock);
    }
  }
  std::uint32_t& rank(std::size_t k) { return ranks_[k >> kShift][k & (kBlock - 1)]; }
  double& value(std::size_t k) { return values_[k >> kShift][k & (kBlock - 1)]; }
  // Gives back what runs before `t` hold; they are never read again.
  void release_before(std::size_t t) {
    const std::size_t k = begin_of(t);
    for (; released_ < ranks_.size() && (released_ + 1) * kBlock <= k; ++released_) {
      ranks_[released_].reset();
      values_[released_].reset();
    }
    if (t > 1) end.release_before(t - 1);
  }

 private:
  // Exercised by bench/core/translate/mps_reader_bench.cpp, BM_MpsBuild (mean model, 3 * 2^20 entries).
  static constexpr std::size_t kShift = 16;
  static constexpr std::size_t kBlock = std::size_t{1} << kShift;
  std::vector<PageBlock<std::uint32_t>> ranks_;
  std::vector<PageBlock<double>> values_;
  std::size_t released_ = 0;
};

// The run each row's coefficients go to, by row id (kNone: dropped).
std::vector<std::uint32_t> run_of_rows(const ParsedMps& p, std::uint32_t& n_runs) {
  std::vector<std::uint32_t> run(p.row_info.size(), kNone);
  run[p.objective] = 0;
  n_runs = 1;
  for (std::uint32_t id : p.declared) {
    if (p.row_info[id].type != RowType::N) run[id] = n_runs++;
  }
  return run;
}

// A counting sort of the triples by run, in file order within a run, then
// each run put in rank order. The triples' blocks are given back as they are
// passed.
Runs transpose(ParsedMps& p, const std::vector<std::uint32_t>& rank) {
  std::uint32_t n_runs = 0;
  const std::vector<std::uint32_t> run = run_of_rows(p, n_runs);
  Runs out(n_runs);
  for (std::size_t b = 0; b < p.triples.block_count(); ++b) {
    const Triple* t = p.triples.block(b);
    for (std::size_t i = 0, n = p.triples.block_size(b); i < n; ++i) {
      if (run[t[i].row] != kNone) ++out.end[run[t[i].row] + 1];
    }
  }
  // After the prefix sums, end[t] is where run t begins; it serves as the
  // run's cursor and ends as the run's end.
  for (std::size_t t = 1; t <= n_runs; ++t) out.end[t] += out.end[t - 1];
  out.allocate(out.end[n_runs]);
  for (std::size_t b = 0; b < p.triples.block_count(); ++b) {
    const Triple* t = p.triples.block(b);
    for (std::size_t i = 0, n = p.triples.block_size(b); i < n; ++i) {
      const std::uint32_t r = run[t[i].row];
      if (r == kNone) continue;
      const std::size_t at = out.end[r]++;
      out.rank(at) = rank[t[i].column];
      out.value(at) = t[i].value;
    }
    p.triples.release(b);
  }
  p.triples.clear();
  // A file lists columns in any order; the writer's (and most) in name
  // order, so a run is usually sorted already.
  std::vector<std::pair<std::uint32_t, double>> scratch;
  for (std::size_t t = 0; t < n_runs; ++t) {
    const std::size_t b = out.begin_of(t), e = out.end[t];
    std::size_t k = b + 1;
    while (k < e && out.rank(k - 1) <= out.rank(k)) ++k;
    if (k >= e) continue;
    scratch.clear();
    for (k = b; k < e; ++k) scratch.emplace_back(out.rank(k), out.value(k));
    // Stable, so the last of a repeated column stays last.
    std::stable_sort(scratch.begin(), scratch.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (k = b; k < e; ++k) std::tie(out.rank(k), out.value(k)) = scratch[k - b];
  }
  return out;
}

void add_linear(Expression& e, Runs& runs, std::size_t t, const VarIds& ids) {
  const std::size_t b = runs.begin_of(t), end = runs.end[t];
  e.linear().reserve(end - b);
  for (std::size_t k = b; k < end; ++k) {
    if (k + 1 < end && runs.rank(k + 1) == runs.rank(k)) continue;  // a later value replaces this one
    e.linear().add_term(ids[runs.rank(k)], runs.value(k));
  }
}

Comparator comparator_of(RowType type) {
  return type == RowType::L ? Comparator::Le : type == RowType::G ? Comparator::Ge : Comparator::Eq;
}

Result<ConstraintCollection> build_constraints(ParsedMps& p, const SharedEnvironment& env, Runs& runs,
                                               const VarIds& ids) {
  ConstraintCollection constraints;
  constraints.reserve(runs.end.size() - 2);
  // When ROWS names the rows in the order they were first met (as when it
  // comes first), each row is done with once built, so what the record
  // holds for it is given back as the building goes.
  bool in_order = true;
  for (std::size_t i = 0; i < p.declared.size() && in_order; ++i) in_order = p.declared[i] == i;
  // The constraint rows are the rows of ROWS but the N rows; a second
  // cursor runs kAhead of them, hashing each name and loading its slot.
  const std::vector<std::uint32_t>& declared = p.declared;
  const auto is_constraint = [&](std::size_t i) { return p.row_info[declared[i]].type != RowType::N; };
  // There are at most as many constraint rows as rows; past the last one
  // the cursor stops and its slots are left as they are, never taken.
  std::size_t ahead_at = 0;  // the next row of `declared` the second cursor looks at
  auto ahead = hash_ahead<kAhead, std::uint64_t>(declared.size(), [&](std::size_t, std::uint64_t& h) {
    while (ahead_at < declared.size() && !is_constraint(ahead_at)) ++ahead_at;
    if (ahead_at == declared.size()) return;
    h = constraints.key_hash(p.rows.name(declared[ahead_at++]));
    constraints.prefetch_key(h);
  });
  std::size_t k = 0;
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (!is_constraint(i)) continue;
    const std::uint32_t id = declared[i];
    const RowInfo& row = p.row_info[id];
    const std::uint64_t h = ahead.take(k);
    Expression lhs(env);
    add_linear(lhs, runs, 1 + k, ids);
    ++k;
    if (const std::uint32_t* list = p.quadratic_rows.find(id)) {
      for (const QuadEntry& q : p.quadratic_lists[*list]) OV_CHECK(add_product(lhs, env, q));
    }
    const std::string_view name = p.rows.name(id);
    OV_TRY(Constraint c, Constraint::make(std::move(lhs), comparator_of(row.type), std::string(name), row.rhs));
    OV_CHECK(constraints.add_constraint_hashed(std::move(c), std::string(name), h));
    runs.release_before(1 + k);
    if (in_order) {
      p.rows.release_before(id + 1);
      p.row_info.release_before(id + 1);
    }
  }
  return constraints;
}

}  // namespace

Result<Model> build_model(ParsedMps parsed) {
  // The rows are turned first: they need only the columns' ranks, and the
  // triples they replace are larger than the runs, so less is held while
  // the variables are made.
  std::vector<std::uint32_t> order =
      translate::byte_order(parsed.columns.size(), [&](std::uint32_t i) { return parsed.columns.name(i); });
  Runs runs = [&] {
    std::vector<std::uint32_t> rank(order.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    return transpose(parsed, rank);
  }();
  SharedEnvironment env = SharedEnvironment::new_empty();
  OV_TRY(const VarIds ids, add_variables(parsed, env, order));
  // The environment holds the names now.
  std::vector<std::uint32_t>().swap(order);
  parsed.columns = NameTable();
  std::vector<ColumnInfo>().swap(parsed.column_info);
  std::vector<ColumnBounds>().swap(parsed.column_bounds);

  Expression objective(env);
  objective.sub_assign_scalar(parsed.row_info[parsed.objective].rhs);
  add_linear(objective, runs, 0, ids);
  for (const QuadEntry& q : parsed.quadratic_objective) OV_CHECK(add_product(objective, env, q));

  OV_TRY(ConstraintCollection constraints, build_constraints(parsed, env, runs, ids));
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

Result<Model> read_model_file(const std::string& path, const translate::PathEntry* entry) {
  Parser parser;
  Status parsing = ok_status();
  // The file is read to its end even once the parsing has stopped: a read
  // failure or a byte that is not UTF-8 anywhere in it is the reason given.
  OV_CHECK(translate::read_text_file_pieces(
      path,
      [&](std::string_view piece) {
        if (parsing.ok()) parsing = parser.feed(piece);
      },
      entry));
  OV_CHECK(std::move(parsing));
  OV_TRY(ParsedMps parsed, parser.finish());
  return build_model(std::move(parsed));
}

}  // namespace ov::mps
