// The LP reader's last phase: the model built of what was read. Every name
// becomes a variable, in byte order of the names, on the fresh environment
// the expressions were read on; the expressions read on provisional ids (the
// names' indices) are put under the variables' ids, and the ones kept as
// tokens are evaluated.
#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/util/format.h"
#include "core/util/hash_ahead.h"
#include "core/util/prefault.h"
#include "error/internal_failure.h"
#include "translate/model/lp/parser.h"
#include "translate/model/text_reader.h"

namespace ov::lp {

namespace {

using reading::kAhead;
using translate::translation_error;

// Gives the pages of freed blocks back to the system. Once a large block
// has been freed, the C library serves blocks of up to that size from its
// heap rather than mapping them apart, and the heap keeps their pages after
// they are freed: the name lookup, the sort of the names and the pieces of
// the text would stay resident, unused, while the environment is built on
// top of them. The trim walks the whole heap of the process, so it is only
// worth its cost after a large text: a small one leaves little behind.
void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Whether the text left enough freed blocks behind to be worth giving back.
// Thresholds exercised by bench/python/lp_read_bench.py (peak memory, mean16 .. mean20).
bool large_text(const ParsedLp& parsed) {
  return parsed.names.size() >= (std::size_t{1} << 14) || parsed.scanned_tokens >= (std::size_t{1} << 18);
}


Status check_integral(std::string_view name, const BoundSide& s) {
  if (s.kind != BoundSide::Kind::Value) return ok_status();
  const double frac = std::fabs(s.value - std::trunc(s.value));
  if (frac >= std::numeric_limits<double>::epsilon()) {
    return translation_error({"Invalid bound for variable '", name, "'. Is ", number_text(s.value), ", expected integer"});
  }
  return ok_status();
}


bool flag(const std::vector<std::uint8_t>& set, std::uint32_t i) { return i < set.size() && set[i] != 0; }

// The type of name `i`: binary wins over general.
Vtype vtype_of(const ParsedLp& parsed, std::uint32_t i) {
  if (flag(parsed.binaries, i)) return Vtype::Binary;
  return flag(parsed.generals, i) ? Vtype::Integer : Vtype::Real;
}

// The type of name `i` and the bounds it is created with (none: the type's
// own), written into one record the caller reuses for every variable:
// building a fresh value per variable to copy out cost more than the rest
// of the check.
struct VariableSpec {
  Vtype vtype = Vtype::Real;
  std::optional<BoundsRequest> bounds;
};

Status variable_spec(const ParsedLp& parsed, std::uint32_t i, VariableSpec& spec) {
  const BoundPair pair = parsed.bounds.get(i);
  const BoundSide lower = pair.lower;
  const BoundSide upper = pair.upper;
  const Vtype vtype = vtype_of(parsed, i);
  spec.vtype = vtype;
  if (vtype == Vtype::Binary) {
    if (lower.kind == BoundSide::Kind::Value && lower.value != 0.0) {
      return translation_error({"Invalid lower bound for binary variable '", parsed.names.name(i), "'. Is ",
                                number_text(lower.value), ", expected 0"});
    }
    if (upper.kind == BoundSide::Kind::Value && upper.value != 1.0) {
      return translation_error({"Invalid upper bound for binary variable '", parsed.names.name(i), "'. Is ",
                                number_text(upper.value), ", expected 1"});
    }
    spec.bounds.reset();
    return ok_status();
  }
  if (vtype == Vtype::Integer) {
    OV_CHECK(check_integral(parsed.names.name(i), lower));
    OV_CHECK(check_integral(parsed.names.name(i), upper));
  }
  BoundsRequest& request = spec.bounds ? *spec.bounds : spec.bounds.emplace();
  request.lower = lower.kind == BoundSide::Kind::Value       ? Bound::value(lower.value)
                  : lower.kind == BoundSide::Kind::Unbounded ? Bound::unbounded()
                                                             : Bound::value(0.0);
  request.upper = upper.kind == BoundSide::Kind::Value ? Bound::value(upper.value) : Bound::unbounded();
  return ok_status();
}

// The variables made of the names: the k-th in byte order of the names,
// name `order[k]`, got `first + k` (the environment is fresh, and numbers
// its variables in the order they are made).
struct Created {
  std::vector<std::uint32_t> order;
  VarId first = 0;
  VarId id(std::size_t k) const { return first + static_cast<VarId>(k); }
};

// Every name becomes a variable, in byte order of the names.
Result<Created> create_variables(const ParsedLp& parsed, const SharedEnvironment& env) {
  const NameTable& names = parsed.names;
  const std::size_t n = names.size();
  Created created;
  created.order =
      translate::byte_order(static_cast<std::uint32_t>(n), [&](std::uint32_t i) { return names.name(i); });
  const std::vector<std::uint32_t>& order = created.order;
  // The name lookup and the sort's keys are freed by now.
  if (large_text(parsed)) release_free_memory();
  // Nobody else holds this environment yet: one write lock for every creation.
  auto guard = env.write();
  guard->reserve(n);
  // The names are known ahead: each is hashed kAhead creations early and
  // its index slot loaded meanwhile, so the cache misses overlap.
  auto ahead = hash_ahead<kAhead, std::uint64_t>(n, [&](std::size_t k, std::uint64_t& h) {
    h = guard->name_hash(names.name(order[k]));
    guard->prefetch_name(h);
    // The names' bounds are read in byte order too, far apart in the list.
    parsed.bounds.prefetch(order[k]);
  });
  VariableSpec spec;
  for (std::size_t at = 0; at < n; ++at) {
    guard->prefault_stretch(at, n);
    const std::uint32_t i = order[at];
    const std::uint64_t hash = ahead.take(at);
    OV_CHECK(variable_spec(parsed, i, spec));
    OV_TRY(VarId id, guard->add_variable_hashed(names.name(i), hash, spec.vtype, spec.bounds));
    if (at == 0) created.first = id;
    if (id != created.id(at)) fail("LP reader: variables not numbered in order of creation");
  }
  return created;
}

// `refs[i]`: the variable of name i, its type as `variable_spec` gave it.
std::vector<detail::VarRef> variable_refs(const Created& created, const ParsedLp& parsed) {
  std::vector<detail::VarRef> refs = prefaulted_vector<detail::VarRef>(created.order.size());
  for (std::size_t k = 0; k < created.order.size(); ++k) {
    const std::uint32_t i = created.order[k];
    refs[i] = {created.id(k), vtype_of(parsed, i)};
  }
  return refs;
}

// The terms of an expression read on provisional ids (names' indices) put
// under their variables' ids, in order of the ids, where they lie. The ids
// are distinct: the terms were summed when the expression was read.
void renumber(Linear& linear, const std::vector<detail::VarRef>& refs) {
  const std::span<OneVarTerm> terms = linear.entries_to_rewrite();
  const std::size_t n = terms.size();
  // An expression naming a good share of all variables (an objective, a
  // row over every column) is put in order of the new ids by placing each
  // term at its id, in time linear in the ids, instead of sorting it. Only
  // the biases are kept aside (the ids follow from the places), half the
  // room of the terms, since the row may be the largest of all.
  // Exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpBuild (mean model: the objective and zum over every column).
  constexpr std::size_t kDense = 64;
  if (n > kDense && n * 4 >= refs.size()) {
    constexpr std::uint32_t kAbsent = static_cast<std::uint32_t>(-1);
    std::vector<std::uint32_t> at = prefaulted_vector<std::uint32_t>(refs.size(), kAbsent);
    std::vector<double> biases = prefaulted_vector<double>(n);
    for (std::size_t k = 0; k < n; ++k) {
      at[refs[terms[k].idx].id] = static_cast<std::uint32_t>(k);
      biases[k] = terms[k].bias;
    }
    std::size_t k = 0;
    for (std::size_t id = 0; id < at.size(); ++id) {
      if (at[id] != kAbsent) terms[k++] = {static_cast<VarId>(id), biases[at[id]]};
    }
    return;
  }
  for (OneVarTerm& t : terms) t.idx = refs[t.idx].id;
  const auto by_id = [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; };
  if (!std::is_sorted(terms.begin(), terms.end(), by_id)) std::sort(terms.begin(), terms.end(), by_id);
}

// The constraint records, evaluated in order into the collection.
Status add_constraints(ParsedLp& parsed, const SharedEnvironment& env, const std::vector<detail::VarRef>& refs,
                       detail::TermBuffers& buffers, ConstraintCollection& constraints) {
  const std::span<const Token> tokens(parsed.tokens);
  constraints.reserve(constraints.size() + parsed.constraints.size());
  // Keys are hashed and their slots loaded ahead, as the variable names are.
  std::vector<ConstraintRecord>& records = parsed.constraints;
  auto ahead = hash_ahead<kAhead, std::uint64_t>(records.size(), [&](std::size_t k, std::uint64_t& h) {
    if (!records[k].name) return;
    h = constraints.key_hash(*records[k].name);
    constraints.prefetch_key(h);
  });
  for (std::size_t at = 0; at < records.size(); ++at) {
    ConstraintRecord& rec = records[at];
    const std::uint64_t hash = ahead.take(at);
    const std::span<const Token> lhs_tokens = tokens.subspan(rec.lhs.begin, rec.lhs.end - rec.lhs.begin);
    OV_TRY(Expression lhs, detail::evaluate_interned(lhs_tokens, env, refs, buffers));
    OV_TRY(Constraint c, Constraint::make(std::move(lhs), rec.comparator, rec.name, rec.rhs));
    if (rec.name) {
      OV_CHECK(constraints.add_constraint_hashed(std::move(c), std::move(*rec.name), hash));
    } else {
      OV_CHECK(constraints.add_constraint(std::move(c)));
    }
  }
  return ok_status();
}

}  // namespace

Result<Model> build_model(ParsedLp parsed) {
  const SharedEnvironment env = parsed.env;
  // Only the names themselves are read from here on.
  parsed.names.drop_lookup();
  OV_TRY(Created created, create_variables(parsed, env));
  // The environment holds the names and bounds now: given back before the
  // variables of the names are listed, so that both are never held at once.
  parsed.names = NameTable();
  parsed.bounds = BoundTable();
  const std::vector<detail::VarRef> refs = variable_refs(created, parsed);
  created = Created();
  std::vector<std::uint8_t>().swap(parsed.generals);
  std::vector<std::uint8_t>().swap(parsed.binaries);
  detail::TermBuffers buffers(expansion_budget(parsed.scanned_tokens));
  Expression objective(env);
  if (parsed.linear_objective) {
    objective = std::move(*parsed.linear_objective);
    renumber(objective.linear(), refs);
  } else {
    const std::span<const Token> objective_tokens = std::span<const Token>(parsed.tokens).subspan(
        parsed.objective.begin, parsed.objective.end - parsed.objective.begin);
    OV_TRY(objective, detail::evaluate_interned(objective_tokens, env, refs, buffers));
  }
  ConstraintCollection constraints = std::move(parsed.linear_constraints);
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    renumber(constraints.constraint_at_index(i).lhs().linear(), refs);
  }
  OV_CHECK(add_constraints(parsed, env, refs, buffers, constraints));
  Model model = Model::with_environment(std::move(parsed.problem_name), parsed.sense, env);
  model.set_objective(std::move(objective));
  model.set_constraints(std::move(constraints));
  return model;
}

}  // namespace ov::lp
