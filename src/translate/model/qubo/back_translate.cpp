// Model to QUBO matrix. Rows follow the environment's own order; the record
// and row of a variable are looked up in vectors indexed by id, since ids are
// dense and below the environment's next id. The terms are read straight from
// the objective's parts in the order of the ordered term walk (linear by id,
// then quadratic row by row), without a walk object per term. Both cells of a
// pair receive the same additions in the same order, so only the upper
// triangle is summed; the full matrix is its copy onto both sides.
#include <algorithm>
#include <cstring>

#include "translate/model/qubo/folding.h"
#include "translate/model/qubo/qubo.h"

namespace ov::qubo {

namespace {

using qubo_detail::Factor;
using qubo_detail::kNoPosition;

Error vtype_error(const char* text) { return Error(ErrorKind::Vtype, text); }

// One bit per `Vtype`.
constexpr unsigned bit(Vtype t) { return 1u << static_cast<unsigned>(t); }

// What the export needs of each variable id, looked up by index: its record
// (null for an id the environment does not hold), its row, and its type as
// one bit (`kMissing` for an id not held, 0 for an inverted binary).
constexpr unsigned char kMissing = 0x80;

struct IdTable {
  std::vector<const VariableRecord*> record;
  std::vector<std::uint32_t> position;
  std::vector<unsigned char> type_bit;

  const VariableRecord* find(VarId id) const { return id < record.size() ? record[id] : nullptr; }
  unsigned char bit_of(VarId id) const { return id < type_bit.size() ? type_bit[id] : kMissing; }
};

// The variable types of the objective as bits, and whether a non-zero term
// names an inverted binary.
struct Usage {
  unsigned types = 0;
  bool inverted = false;
};

[[noreturn]] void fail_missing(VarId id) {
  fail_unexpected_error(Error(ErrorKind::VariableNotExisting, std::to_string(id)));
}

// The type bits of the higher-order terms' ids through `bits`, and whether a
// non-zero one names an inverted binary.
template <class Bits>
void walk_higher(const Expression& e, Bits&& bits, Usage& u) {
  if (!e.higher_order()) return;
  std::vector<VarId> key;
  for (const auto& entry : *e.higher_order()) {
    higher_order::key_to_indices_into(entry.key, key);
    bool inv = false;
    for (VarId id : key) inv |= bits(id) == 0;
    if (inv && !is_zero(entry.value)) u.inverted = true;
  }
}

// Walks every stored term of `e`, zero biases included, gathering the type
// bits of its ids into `u` as the core's type list does (inverted binaries
// have none, an id the environment does not hold is an internal failure, as
// there): `linear(term, bit)` for each linear term, `pair(row bit, row
// position, column term, column bit)` for each quadratic one.
template <class Linear, class Pair>
void walk_stored(const Expression& e, const IdTable& ids, Usage& u, Linear&& linear, Pair&& pair) {
  auto bits = [&](VarId id) -> unsigned {
    const unsigned b = ids.bit_of(id);
    if (b & kMissing) [[unlikely]] fail_missing(id);
    u.types |= b;
    return b;
  };
  for (const OneVarTerm& t : e.linear().biases()) linear(t, bits(t.idx));
  if (e.quadratic()) {
    for (const TwoVarTerm& row : e.quadratic()->adj()) {
      if (row.neighborhood.terms.empty()) continue;
      const unsigned rb = bits(row.idx);
      const std::size_t i = ids.position[row.idx];
      for (const OneVarTerm& col : row.neighborhood.terms) pair(rb, i, col, bits(col.idx));
    }
  }
  walk_higher(e, bits, u);
}

// The types of the objective, and whether a non-zero term names an inverted
// binary.
Usage objective_usage(const Expression& e, const IdTable& ids) {
  Usage u;
  walk_stored(
      e, ids, u, [&](const OneVarTerm& t, unsigned b) { u.inverted |= b == 0 && !is_zero(t.bias); },
      [&](unsigned rb, std::size_t, const OneVarTerm& col, unsigned cb) {
        u.inverted |= (rb == 0 || cb == 0) && !is_zero(col.bias);
      });
  return u;
}

// The first cell of row i of the packed triangle, cell (i, i).
std::size_t row_start(std::size_t n, std::size_t i) { return i * (2 * n + 1 - i) / 2; }

// How far ahead of the walk the terms of a row are prefetched, in bytes.
constexpr std::uintptr_t kAhead = 1024;

// The one pass of an objective over an environment of binaries only or spins
// only. The types cannot fail: every id held has the environment's type, so
// the walk only checks that each id is held (in the order the type walk
// visits them) and tells whether it met any. Linear coefficients go onto the
// diagonal first; then, in term order, each pair's half onto its upper cell
// and each square by the type (binary x*x is x, spin s*s is 1).
bool fill_plain(const Expression& e, const std::vector<std::uint32_t>& position, std::size_t n, double* upper,
                bool spin, double& offset) {
  bool used = false;
  auto position_of = [&](VarId id) -> std::size_t {
    const std::uint32_t p = id < position.size() ? position[id] : kNoPosition;
    if (p == kNoPosition) [[unlikely]] fail_missing(id);
    return p;
  };
  for (const OneVarTerm& t : e.linear().biases()) {
    const std::size_t p = position_of(t.idx);
    used = true;
    if (!is_zero(t.bias)) upper[row_start(n, p)] += t.bias;
  }
  if (e.quadratic()) {
    for (const TwoVarTerm& row : e.quadratic()->adj()) {
      if (row.neighborhood.terms.empty()) continue;
      const std::size_t i = position_of(row.idx);
      used = true;
      // Row i's cells by column: (i, j) is cells[j] for j >= i.
      double* cells = upper + (row_start(n, i) - i);
      const ColumnTerms& terms = row.neighborhood.terms;
      const auto ahead = reinterpret_cast<std::uintptr_t>(terms.data()) + kAhead;
      for (std::size_t k = 0; k < terms.size(); ++k) {
        // One prefetch per cache line of terms; a long row's next page is
        // loaded before the walk reaches it (the hardware's own prefetch
        // stops at page boundaries). Past the end it only wastes a load.
        if (k % 4 == 0) __builtin_prefetch(reinterpret_cast<const void*>(ahead + k * sizeof(OneVarTerm)));
        const OneVarTerm& col = terms[k];
        const std::size_t j = position_of(col.idx);
        if (is_zero(col.bias)) continue;
        // Rows follow the ids in an environment built by adding variables,
        // so the larger position is almost always the column's.
        if (j > i) [[likely]] {
          cells[j] += col.bias / 2;
        } else if (j < i) {
          upper[row_start(n, j) + (i - j)] += col.bias / 2;
        } else if (spin) {
          offset += col.bias;
        } else {
          cells[i] += col.bias;
        }
      }
    }
  }
  Usage u;
  walk_higher(
      e,
      [&](VarId id) -> unsigned {
        (void)position_of(id);
        used = true;
        return 1;
      },
      u);
  return used;
}

// The full matrix is written in blocks of this many rows: their cells (16
// rows of 4000 columns take 512 KiB) are still in the core's cache when they
// are copied onto the lower triangle.
// Exercised by bench/core/translate/translate_bench.cpp, BM_ModelToQubo (dense QUBO of 4000 variables).
constexpr std::size_t kBlockRows = 16;

// The model's type from the types its objective uses, or the refusal.
Result<Vtype> usage_vtype(const Usage& usage) {
  if ((usage.types & (usage.types - 1)) != 0) return vtype_error("model's variables must be a single vtype");
  if (usage.types != 0 && usage.types != bit(Vtype::Binary) && usage.types != bit(Vtype::Spin)) {
    return vtype_error("model's vtype must be binary or spin");
  }
  const Vtype vtype = usage.types == bit(Vtype::Spin) ? Vtype::Spin : Vtype::Binary;
  if (vtype == Vtype::Spin && usage.inverted) return vtype_error("model's variables must be a single vtype");
  return vtype;
}

// The objective's terms (every variable held, as `objective_usage` checked)
// expanded through their factors into the triangle of `q`, whose size and
// type are set.
void fill_triangle(const Expression& objective, const IdTable& ids, PackedQubo& q) {
  const std::size_t n = q.n;
  auto make_factor = [&](VarId id) -> Factor {
    const VariableRecord* rec = ids.find(id);
    if (rec == nullptr) fail("variable " + std::to_string(id) + " of the objective is not in its environment");
    if (rec->vtype == Vtype::InvertedBinary) {
      const std::uint32_t partner =
          rec->inverse && *rec->inverse < ids.position.size() ? ids.position[*rec->inverse] : kNoPosition;
      if (partner == kNoPosition) fail("the partner of inverted variable " + rec->name + " is not in its environment");
      return {partner, 1.0, -1.0};
    }
    return {ids.position[id], 0.0, 1.0};
  };
  // Every term variable is held, so each id's factor
  // is made once, on first use, and then read by index.
  std::vector<Factor> factors(ids.record.size(), Factor{kNoPosition, 0.0, 0.0});
  auto factor = [&](VarId id) -> const Factor& {
    Factor& f = factors[id];
    if (f.position == kNoPosition) [[unlikely]] f = make_factor(id);
    return f;
  };

  q.upper.resize(n * (n + 1) / 2);  // zeros, written once
  double* upper = q.upper.data();
  auto add_offset = [&](double c) { q.offset += c; };
  auto add_linear = [&](std::uint32_t p, double c) { upper[row_start(n, p)] += c; };
  const bool spin = q.vtype == Vtype::Spin;
  auto add_pair = [&](std::uint32_t i, std::uint32_t j, double c) {
    if (i == j) {
      // Binary x*x is x; spin s*s is 1.
      if (spin) {
        q.offset += c;
      } else {
        upper[row_start(n, i)] += c;
      }
      return;
    }
    if (i > j) std::swap(i, j);
    upper[row_start(n, i) + (j - i)] += c / 2;
  };
  qubo_detail::expand_terms(objective, factor, add_offset, add_linear, add_pair);
}

}  // namespace

void unpack(std::span<const double> upper, std::size_t n, double* out) {
  if (upper.size() != n * (n + 1) / 2) fail("packed QUBO triangle of " + std::to_string(upper.size()) +
                                            " cells for " + std::to_string(n) + " rows");
  for (std::size_t r0 = 0; r0 < n; r0 += kBlockRows) {
    const std::size_t r1 = std::min(n, r0 + kBlockRows);
    for (std::size_t i = r0; i < r1; ++i) {
      std::memcpy(out + i * n + i, upper.data() + row_start(n, i), (n - i) * sizeof(double));
    }
    // Row j receives column j of the block's rows.
    for (std::size_t j = r0 + 1; j < n; ++j) {
      double* dst = out + j * n;
      const std::size_t end = std::min(r1, j);
      for (std::size_t i = r0; i < end; ++i) dst[i] = out[i * n + j];
    }
  }
}

Result<PackedQubo> model_to_packed_qubo(const Model& model) {
  OV_CHECK(qubo_detail::check_exportable(model));
  const Expression& objective = model.objective();

  // Only the environment's lock is taken, once, for the whole export.
  auto env = model.environment().read();
  PackedQubo q;
  q.n = env->size();
  q.variable_names.reserve(q.n);
  IdTable ids{std::vector<const VariableRecord*>(env->next_id(), nullptr),
              std::vector<std::uint32_t>(env->next_id(), kNoPosition),
              std::vector<unsigned char>(env->next_id(), kMissing)};
  unsigned env_types = 0;
  for (const auto& [id, rec] : env->variables()) {
    env_types |= bit(rec.vtype);
    ids.record[id] = &rec;
    ids.type_bit[id] = rec.vtype == Vtype::InvertedBinary ? 0 : static_cast<unsigned char>(bit(rec.vtype));
    ids.position[id] = static_cast<std::uint32_t>(q.variable_names.size());
    q.variable_names.push_back(rec.name);
  }
  const std::size_t n = q.n;
  q.offset = objective.offset();
  q.name = model.name();

  // An environment of binary variables only, or of spins only, settles the
  // type checks before any term is read: they cannot fail, and every term is
  // one plain cell, so the triangle is filled in the same pass that checks
  // the ids. Otherwise the checks come first, so a refused model never
  // allocates its triangle.
  if (env_types == bit(Vtype::Binary) || env_types == bit(Vtype::Spin)) {
    const bool spin = env_types == bit(Vtype::Spin);
    q.upper.resize(n * (n + 1) / 2);  // zeros, written once
    const bool used = fill_plain(objective, ids.position, n, q.upper.data(), spin, q.offset);
    q.vtype = used && spin ? Vtype::Spin : Vtype::Binary;
    return q;
  }
  // Constraints are refused above, so the objective's types are the model's.
  OV_TRY(q.vtype, usage_vtype(objective_usage(objective, ids)));
  fill_triangle(objective, ids, q);
  // Higher-order items pass the check above only when their biases sum to 0;
  // they add nothing to the matrix.
  return q;
}

Result<Qubo> model_to_qubo(const Model& model) {
  OV_TRY(PackedQubo packed, model_to_packed_qubo(model));
  Qubo q;
  q.matrix.resize(packed.n * packed.n);  // every cell written below
  unpack(packed.upper, packed.n, q.matrix.data());
  static_cast<QuboDescription&>(q) = std::move(packed);
  return q;
}

}  // namespace ov::qubo
