// Evaluation of a model on every sample of a solution: objective values,
// constraint flags, bound flags per column and feasibility. The environment
// is read once, under one read lock, into a plan: which column fills each
// variable's slot of the value vector, and the bounds each column is tested
// against. A missing column is the same failure at every sample, so the
// plan's error is returned at the first sample, in the order the per-sample
// steps would meet them (filling, then bounds); without samples no column is
// looked up beyond the coverage check. No partial result is ever returned.
//
// The phases: the model's variables and the plan; the samples, evaluated in
// runs of blocks (each column read once per run, straight through, its
// bounds tested on the way: into the transposed bit, half-byte or byte
// blocks of evaluate_lanes.h, or, for doubles, where the blocks then read it
// in place; then the terms, a chunk at a time through every block of the
// run);
// then the result, the flag lists under their names beside the samples.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "core/model/evaluate.h"

#include "core/expression/term_ids.h"
#include "core/model/evaluate_columns.h"

namespace ov {
namespace {

using evaluation::kLanes;
using evaluation::LaneProgram;

constexpr std::uint32_t kNoCheck = ~std::uint32_t{0};
constexpr VarId kNoSlot = ~VarId{0};

struct FillSlot {
  std::uint32_t slot;  // where the blocks hold the variable's values
  const double* column;
  bool inverted;  // the slot holds 1 minus the partner's value
  // The bound check of the same column, made while the column is read for
  // the filling; kNoCheck for none.
  std::uint32_t check = kNoCheck;
};

// A column and the bounds its values are tested against.
struct BoundCheck {
  const double* column = nullptr;
  evaluation::ColumnBounds bounds;
  bool checked_in_fill = false;

  BoundCheck() = default;
  BoundCheck(const double* values, const Bounds& b)
      : column(values),
        bounds{b.lower.is_unbounded() ? 0.0 : b.lower.number(), b.upper.is_unbounded() ? 0.0 : b.upper.number(),
               b.lower.is_unbounded(), b.upper.is_unbounded()} {}
};

struct Plan {
  // By id, the slot of each variable the model's terms hold, numbered in
  // the environment's order; the blocks hold these alone, so that what a
  // block touches does not grow with variables the model does not use.
  std::vector<VarId> slot_of;
  std::size_t num_slots = 0;
  std::size_t num_columns = 0;
  // Whether every filled slot is a binary's (or an inverted binary's), so
  // that the samples may well be all 0 or 1.
  bool all_binary = true;
  std::vector<FillSlot> fills;
  std::vector<BoundCheck> checks;  // one per column, in column order (all
                                   // of them, unless there is an error)
  std::optional<Error> error;      // met at the first sample
  // The length of the first column shorter than the samples, if any.
  std::optional<std::size_t> short_column;
};

// The results before they become a solution's lists.
struct Outcome {
  std::vector<double> objective_values;
  std::vector<FlagList> constraint_flags;
  std::vector<FlagList> bound_flags;
  FlagList feasible;
};

// What the term walk needs of an id, one byte each so that the walk stays
// in cache: no variable, a variable the samples value, one they do not.
enum class IdState : std::uint8_t { Removed, Valued, Unvalued };

// The model's terms, in one walk under the plan's lock:
// `VariableNotExisting` for the first id (objective first, then the
// constraints in order) that the environment no longer holds (a variable
// removed while the model still holds it, through a shared environment, has
// no value in any sample); else `Evaluation` naming the first variable the
// model uses, in model order, that has no column. The ids met are marked in
// `used`.
Status check_terms(const Model& model, std::span<const IdState> state, std::span<const VariableRecord* const> records,
                   std::vector<std::uint8_t>& used) {
  std::optional<VarId> removed;
  std::optional<VarId> unvalued;
  auto visit = [&](VarId id) {
    const IdState s = id < state.size() ? state[id] : IdState::Removed;
    if (s == IdState::Valued) [[likely]] {
      used[id] = 1;
      return;
    }
    if (s == IdState::Removed) {
      if (!removed) removed = id;
    } else {
      used[id] = 1;
      if (!unvalued) unvalued = id;
    }
  };
  walk_term_ids(model.objective(), visit);
  for (const auto& e : model.constraints()) {
    if (removed) break;
    walk_term_ids(e.value.lhs(), visit);
  }
  if (removed) return Error(ErrorKind::VariableNotExisting, std::to_string(*removed));
  if (unvalued) {
    return Error(ErrorKind::Evaluation, "variable '" + records[*unvalued]->name + "' is not contained in sample");
  }
  return ok_status();
}

// Finds the columns of names asked in an order that mostly continues a
// few runs of the columns' own order: the next column of each of the last
// kRuns runs is tried before the name is looked up.
class ColumnRuns {
 public:
  explicit ColumnRuns(const SampleColumns& columns) : columns_(columns) {}

  std::optional<std::size_t> find(const std::string& name) {
    for (std::size_t t = 0; t < kRuns; ++t) {
      const std::size_t r = (last_ + t) % kRuns;
      const std::size_t at = next_[r];
      if (at < columns_.size() && columns_.at_index(at).key == name) {
        next_[r] = at + 1;
        last_ = r;
        return at;
      }
    }
    const std::optional<std::size_t> k = columns_.index_of(name);
    if (k) {
      // The run begun longest ago gives way to the one found.
      oldest_ = (oldest_ + 1) % kRuns;
      next_[oldest_] = *k + 1;
      last_ = oldest_;
    }
    return k;
  }

 private:
  // (Exercised by bench/python/solution_bench.py, W6 from_arrays with
  // evaluation.)
  static constexpr std::size_t kRuns = 4;
  const SampleColumns& columns_;
  std::size_t next_[kRuns] = {0, 0, 0, 0};
  std::size_t last_ = 0;
  std::size_t oldest_ = 0;
};

// Where each column's values begin, in column order, and the length of the
// first column shorter than `samples`. A column's list header lies apart
// from its entry, and on a wide solution outside the caches: the headers are
// read here once, fetched a few columns ahead, rather than each waited for
// where the plan reaches its column.
std::vector<const double*> column_values(const SampleColumns& columns, std::size_t samples,
                                         std::optional<std::size_t>& short_column) {
  // (Exercised by bench/core/model/evaluate_bench.cpp,
  // BM_EvaluateSparseQuadraticCold/20000.)
  constexpr std::size_t kAhead = 16;
  const std::size_t n = columns.size();
  std::vector<const double*> out(n);
  for (std::size_t k = 0; k < std::min(kAhead, n); ++k) columns.at_index(k).value.prefetch_header();
  for (std::size_t k = 0; k < n; ++k) {
    if (k + kAhead < n) columns.at_index(k + kAhead).value.prefetch_header();
    const ValueList& values = columns.at_index(k).value.values();
    out[k] = values.data();
    if (values.size() < samples && !short_column) [[unlikely]] short_column = values.size();
  }
  return out;
}

// The checks of the model's terms, then the plan.
Result<Plan> make_plan(const Model& model, const Solution& solution) {
  auto env = model.environment().read();
  const auto num_slots = static_cast<std::size_t>(env->next_id());
  // By id: the variable's own column and its record. Columns usually come
  // in runs of the environment's order (a solution drawn for it, or mapped
  // back, where each kind of variable may have a run of its own): a column
  // that continues one of the last few runs met is taken by comparing
  // names, the others are looked up.
  std::vector<const double*> column_of(num_slots, nullptr);
  std::vector<const VariableRecord*> record_of(num_slots, nullptr);
  std::optional<std::size_t> short_column;
  const std::vector<const double*> values = column_values(solution.samples, solution.num_samples(), short_column);
  // An inverted binary needs no column of its own (its partner's is checked
  // when the samples are filled).
  std::vector<IdState> state(num_slots, IdState::Removed);
  constexpr VarId kUnknown = ~VarId{0};
  std::vector<VarId> id_of_column(solution.samples.size(), kUnknown);
  // What the later steps need of the records, taken while each is read
  // here, so that the environment (a few dozen bytes per variable) is walked
  // once: the ids in its order, which of them are inverted binaries, and
  // each found column's bound check.
  std::vector<VarId> env_order;
  env_order.reserve(env->size());
  std::vector<std::uint8_t> inverted_of(num_slots, 0);
  std::vector<BoundCheck> checks(solution.samples.size());
  ColumnRuns runs(solution.samples);
  for (const auto& [id, rec] : env->variables()) {
    record_of[id] = &rec;
    env_order.push_back(id);
    const bool inverted = rec.vtype == Vtype::InvertedBinary;
    inverted_of[id] = inverted ? 1 : 0;
    const std::optional<std::size_t> k = runs.find(rec.name);
    state[id] = k || inverted ? IdState::Valued : IdState::Unvalued;
    if (!k) continue;
    column_of[id] = values[*k];
    id_of_column[*k] = id;
    checks[*k] = BoundCheck(values[*k], rec.bounds);
  }
  std::vector<std::uint8_t> used(num_slots, 0);
  OV_CHECK(check_terms(model, state, record_of, used));
  Plan plan;
  plan.short_column = short_column;
  plan.slot_of.assign(num_slots, kNoSlot);
  plan.num_columns = solution.samples.size();
  plan.fills.reserve(env->size());
  std::vector<std::uint32_t> fill_of(num_slots, kNoCheck);  // by id
  for (const VarId id : env_order) {
    const double* column = column_of[id];
    const bool inverted = inverted_of[id] != 0;
    if (inverted) {
      const VariableRecord& rec = *record_of[id];
      if (!rec.inverse) fail_missing_value();
      // A removed partner leaves its link behind; no sample can value it.
      const VarId partner = *rec.inverse;
      if (partner >= num_slots || record_of[partner] == nullptr) {
        plan.error = Error(ErrorKind::VariableNotExisting, std::to_string(partner));
        return plan;
      }
      column = column_of[partner];
      if (column == nullptr) {
        plan.error = Error(ErrorKind::VariableNotExisting, record_of[partner]->name);
        return plan;
      }
    } else if (column == nullptr) {
      plan.error = Error(ErrorKind::VariableNotExisting, record_of[id]->name);
      return plan;
    }
    // Every variable's column is looked for, used or not: a missing one is
    // the failure at the first sample all the same.
    if (!used[id]) continue;
    plan.slot_of[id] = static_cast<VarId>(plan.num_slots++);
    fill_of[id] = static_cast<std::uint32_t>(plan.fills.size());
    plan.fills.push_back({plan.slot_of[id], column, inverted});
    plan.all_binary &= inverted || record_of[id]->vtype == Vtype::Binary;
  }
  for (std::size_t k = 0; k < solution.samples.size(); ++k) {
    std::optional<VarId> id;
    if (id_of_column[k] != kUnknown) {
      id = id_of_column[k];
    } else {
      // A column no variable's name led to: its name is looked up once more.
      id = env->find_id(solution.samples.at_index(k).key);
      if (!id) {
        plan.error = Error(ErrorKind::VariableNotExisting, solution.samples.at_index(k).key);
        return plan;
      }
      checks[k] = BoundCheck(values[k], record_of[*id]->bounds);
    }
    // A column read for the filling has its bounds checked there.
    const std::uint32_t j = fill_of[*id];
    if (j != kNoCheck && !plan.fills[j].inverted && plan.fills[j].column == checks[k].column) {
      plan.fills[j].check = static_cast<std::uint32_t>(k);
      checks[k].checked_in_fill = true;
    }
  }
  plan.checks = std::move(checks);
  return plan;
}

// Bound flags start true; a value outside its bounds clears its flag and
// its sample's entry of `ok`. Columns that the filling reads are checked
// there, in the same pass.
void check_bounds(std::span<const BoundCheck> checks, std::size_t n, std::vector<FlagList>& flags,
                  std::vector<std::uint8_t>& ok) {
  for (std::size_t k = 0; k < checks.size(); ++k) {
    const BoundCheck& c = checks[k];
    if (c.checked_in_fill || c.bounds.open()) [[likely]] continue;
    for (std::size_t i = 0; i < n; ++i) {
      if (c.bounds.holds(c.column[i])) continue;
      flags[k][i] = false;
      ok[i] = 0;
    }
  }
}

// Evaluates the objective and every constraint on the samples, a run of
// blocks at a time: each column's values of the run are read in one pass,
// into the scratch blocks of the run's kLanes-sample blocks as bits,
// half-bytes or bytes, or only tested when the blocks read the doubles from
// the columns; the blocks are then evaluated one by one.
//
// A block touches its scratch and the terms; a run reads its part of every
// column, so the longer the run, the longer and fewer the reads of each
// column (a large model's columns do not fit in any cache, and short reads
// of many of them cost far more per value).
class BlockEvaluator {
 public:
  BlockEvaluator(const Expression& objective, const ConstraintCollection& constraints, const Plan& plan,
                 std::size_t n, Outcome& out, std::vector<std::uint8_t>& ok, const evaluation::IsaForms& forms,
                 const evaluation::Fitting& fitting, std::vector<evaluation::Form>* forms_used)
      : relations_(relations(constraints)), plan_(plan), out_(out), ok_(ok),
        program_(expressions(objective, constraints), plan.slot_of),
        forms_(forms),
        choice_(evaluation::choose({plan.num_slots, n, program_.term_bytes(), plan.all_binary}, forms.masks,
                                   fitting)),
        forms_used_(forms_used) {
    if (choice_.float_biases) program_.compact_biases();
    tiling_ = program_.tiling(fitting.chunk_bytes);
    scratch_ = choice_.first;
    // Left unset: every slot is a variable's, and a run's fill writes every
    // lane of its blocks before they are read.
    const std::size_t scratch_bytes = choice_.scratch_bytes(plan.num_slots);
    if (scratch_bytes > 0) narrow_.reset(new std::int8_t[scratch_bytes]);
  }

  std::size_t run_length() const { return choice_.run_length(); }

  // Samples [start, start + count), count at most `run_length()`, in parts
  // as long as the current form allows. The lanes past `count` hold zeros,
  // and their results are unused.
  void run(std::size_t start, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
      const std::size_t part = std::min(choice_.blocks(scratch_) * kLanes, count - done);
      if (scratch_ == evaluation::Scratch::Doubles) {
        fill_wide(start + done, part);
        evaluate_wide(start + done, part);
      } else if (fill_narrow(start + done, part)) {
        evaluate_narrow(start + done, part);
      } else {
        // Once a part needs a wider form, the following ones are likely to
        // as well: they go straight to it.
        scratch_ = evaluation::wider(scratch_, choice_);
        continue;
      }
      done += part;
    }
  }

 private:
  // A constraint's relation, as `Constraint::holds` tests it; held side by
  // side, so that every block does not visit each constraint.
  struct Relation {
    Comparator comparator;
    double rhs;

    bool holds(double value) const { return ov::holds(comparator, rhs, value); }
  };

  static std::vector<Relation> relations(const ConstraintCollection& constraints) {
    std::vector<Relation> out;
    out.reserve(constraints.size());
    for (const auto& e : constraints) out.push_back({e.value.comparator(), e.value.rhs()});
    return out;
  }

  static std::vector<const Expression*> expressions(const Expression& objective,
                                                    const ConstraintCollection& constraints) {
    std::vector<const Expression*> out{&objective};
    for (const auto& e : constraints) out.push_back(&e.value.lhs());
    return out;
  }

  std::size_t block_size() const { return plan_.num_slots * kLanes; }
  // The bytes of a block in the current narrow form.
  std::size_t block_bytes() const { return plan_.num_slots * evaluation::slot_bytes(scratch_); }

  // Notes the forms the kernel takes for each piece on `lanes`, when asked.
  void note_forms(const evaluation::BlockLanes& lanes) {
    if (forms_used_ == nullptr) [[likely]] return;
    for (const LaneProgram::Piece& piece : tiling_.pieces) {
      const evaluation::Form form = evaluation::form_of(forms_, program_, lanes, piece);
      if (std::find(forms_used_->begin(), forms_used_->end(), form) == forms_used_->end()) forms_used_->push_back(form);
    }
  }

  void evaluate_narrow(std::size_t start, std::size_t count) {
    evaluation::BlockLanes lanes;
    lanes.narrow = narrow_.get();
    lanes.scratch = scratch_;
    lanes.binary = scratch_ == evaluation::Scratch::Nibbles && binary_;
    note_forms(lanes);
    const std::size_t step = block_bytes();
    const std::size_t blocks = (count + kLanes - 1) / kLanes;
    evaluate(blocks, start, count, [&](std::size_t b) {
      evaluation::BlockLanes block = lanes;
      block.narrow += b * step;
      // The block after it, in the run's order (the first again, for the
      // next chunk of terms).
      if (blocks > 1) {
        block.fetch = lanes.narrow + (b + 1) % blocks * step;
        block.fetch_end = block.fetch + step;
      }
      return block;
    });
  }

  // Each block's doubles are read where `fill_wide` found them; the last
  // block, when the columns end inside it, from a zero-padded copy.
  void evaluate_wide(std::size_t start, std::size_t count) {
    note_forms(evaluation::BlockLanes{table_.data()});
    for (std::size_t offset = 0; offset < count; offset += kLanes) {
      const std::size_t lanes = std::min(kLanes, count - offset);
      for (std::size_t slot = 0; slot < plan_.num_slots; ++slot) {
        if (lanes == kLanes) {
          table_[slot] = base_[slot] + offset;
        } else {
          double* copy = tail_.data() + slot * kLanes;
          std::copy_n(base_[slot] + offset, lanes, copy);
          std::fill(copy + lanes, copy + kLanes, 0.0);
          table_[slot] = copy;
        }
      }
      evaluate(1, start + offset, lanes, [&](std::size_t) { return evaluation::BlockLanes{table_.data()}; });
    }
  }

  // The blocks [0, blocks) of the samples [start, start + count), block b's
  // lanes at `lanes_of(b)`: a chunk of terms at a time, through every block
  // (the chunk stays in cache while the blocks go by), an expression cut at
  // a chunk's end carrying each block's sums over to the next chunk.
  template <class LanesOf>
  void evaluate(std::size_t blocks, std::size_t start, std::size_t count, LanesOf lanes_of) {
    if (carry_.size() < blocks * kLanes) carry_.resize(blocks * kLanes);
    const auto& pieces = tiling_.pieces;
    const auto& chunks = tiling_.chunk_starts;
    for (std::size_t c = 0; c + 1 < chunks.size(); ++c) {
      for (std::size_t b = 0; b < blocks; ++b) {
        evaluation::BlockLanes lanes = lanes_of(b);
        const std::size_t first = start + b * kLanes;
        const std::size_t n = std::min(kLanes, count - b * kLanes);
        for (std::size_t i = chunks[c]; i < chunks[c + 1]; ++i) {
          const LaneProgram::Piece& piece = pieces[i];
          if (!piece.last) {
            forms_.kernel(program_, piece, lanes, carry_.data() + b * kLanes);
            continue;
          }
          if (!piece.first) std::copy_n(carry_.data() + b * kLanes, kLanes, results_);
          forms_.kernel(program_, piece, lanes, results_);
          finish(piece.expression, first, n);
        }
      }
    }
  }

  // The values of expression k (0 the objective, then the constraints) on
  // the samples [start, start + count), in `results_`.
  void finish(std::size_t k, std::size_t start, std::size_t count) {
    if (k == 0) {
      std::copy_n(results_, count, out_.objective_values.begin() + static_cast<std::ptrdiff_t>(start));
      return;
    }
    const Relation& c = relations_[k - 1];
    FlagList& flags = out_.constraint_flags[k - 1];
    for (std::size_t s = 0; s < count; ++s) {
      const bool holds = c.holds(results_[s]);
      flags[start + s] = holds;
      ok_[start + s] &= static_cast<std::uint8_t>(holds);
    }
  }

  // Slot f's stretch of the samples [start, start + count); the column
  // `ahead_by` slots later is fetched on the way, as it is read that much
  // later.
  evaluation::ColumnStretch stretch(const FillSlot& f, std::size_t start, std::size_t count,
                                    std::size_t ahead_by = 1) const {
    const std::size_t k = static_cast<std::size_t>(&f - plan_.fills.data()) + ahead_by;
    const double* ahead = k < plan_.fills.size() ? plan_.fills[k].column + start : nullptr;
    return {f.column + start, count, ahead, f.inverted, block_bytes()};
  }

  // The bounds the filling tests slot f's column against: none for a slot
  // whose column is checked elsewhere.
  const evaluation::ColumnBounds& bounds_of(const FillSlot& f) const {
    static const evaluation::ColumnBounds kOpen;
    return f.check == kNoCheck ? kOpen : plan_.checks[f.check].bounds;
  }

  // Flags the samples [start, start + count) whose value in slot f's column
  // lies outside its bounds.
  void flag_outside(const FillSlot& f, std::size_t start, std::size_t count) {
    const evaluation::ColumnBounds& b = plan_.checks[f.check].bounds;
    for (std::size_t i = 0; i < count; ++i) {
      if (b.holds(f.column[start + i])) continue;
      out_.bound_flags[f.check][start + i] = false;
      ok_[start + i] = 0;
    }
  }

  // The run's blocks from the columns, read kColumnsAtOnce at a time side
  // by side. False, with the blocks half written, when some value does not
  // fit the current narrow form. (A second fill of the same samples flags
  // the bounds again, to the same effect.)
  bool fill_narrow(std::size_t start, std::size_t count) {
    constexpr std::size_t kAtOnce = evaluation::kColumnsAtOnce;
    const std::vector<FillSlot>& fills = plan_.fills;
    evaluation::ColumnTask tasks[kAtOnce];
    binary_ = true;
    for (std::size_t first = 0; first < fills.size(); first += kAtOnce) {
      const std::size_t k = std::min(kAtOnce, fills.size() - first);
      for (std::size_t j = 0; j < k; ++j) {
        const FillSlot& f = fills[first + j];
        tasks[j] = {stretch(f, start, count, kAtOnce), &bounds_of(f),
                    narrow_.get() + static_cast<std::size_t>(f.slot) * evaluation::slot_bytes(scratch_)};
      }
      bool exact = true;
      (*forms_.columns)[scratch_](tasks, k, exact, binary_);
      for (std::size_t j = 0; j < k; ++j) {
        if (!tasks[j].within) [[unlikely]] flag_outside(fills[first + j], start, count);
      }
      if (!exact) return false;
    }
    return true;
  }

  // Where each slot's doubles of the samples [start, start + count) begin:
  // in its column, for a variable's own column (its bounds tested); in a
  // column of 1 minus the partner's values, for an inverted binary; in
  // zeros, for a slot without a variable. (The columns are read
  // kColumnsAtOnce at a time, as the narrow forms read them.)
  void fill_wide(std::size_t start, std::size_t count) {
    const std::size_t length = choice_.blocks(evaluation::Scratch::Doubles) * kLanes;
    if (base_.empty()) {
      zeros_.assign(length, 0.0);
      base_.assign(plan_.num_slots, zeros_.data());
      table_.resize(plan_.num_slots);
      tail_.assign(block_size(), 0.0);
      const auto inverted =
          std::count_if(plan_.fills.begin(), plan_.fills.end(), [](const FillSlot& f) { return f.inverted; });
      inverted_.assign(static_cast<std::size_t>(inverted) * length, 0.0);
    }
    constexpr std::size_t kAtOnce = evaluation::kColumnsAtOnce;
    const std::vector<FillSlot>& fills = plan_.fills;
    evaluation::ColumnTask tasks[kAtOnce];
    double* next_inverted = inverted_.data();
    for (std::size_t first = 0; first < fills.size(); first += kAtOnce) {
      const std::size_t k = std::min(kAtOnce, fills.size() - first);
      for (std::size_t j = 0; j < k; ++j) {
        const FillSlot& f = fills[first + j];
        evaluation::ColumnStretch s = stretch(f, start, count, kAtOnce);
        double* dst = nullptr;
        if (f.inverted) {
          dst = next_inverted;
          next_inverted += length;
          s.stride = kLanes;  // one column: the blocks' lanes follow each other
          base_[f.slot] = dst;
        } else {
          base_[f.slot] = f.column + start;
        }
        tasks[j] = {s, &bounds_of(f), dst};
      }
      bool exact = true;
      (*forms_.columns)[evaluation::Scratch::Doubles](tasks, k, exact, binary_);
      for (std::size_t j = 0; j < k; ++j) {
        if (!tasks[j].within) [[unlikely]] flag_outside(fills[first + j], start, count);
      }
    }
  }

  std::vector<Relation> relations_;  // of each constraint, in order
  const Plan& plan_;
  Outcome& out_;
  std::vector<std::uint8_t>& ok_;
  LaneProgram program_;  // the objective, then the constraints
  LaneProgram::Tiling tiling_;
  const evaluation::IsaForms& forms_;
  std::vector<double> carry_;  // each block's sums of an expression cut between chunks
  evaluation::Choice choice_;
  std::vector<evaluation::Form>* forms_used_;  // when asked, every form the kernel took
  std::unique_ptr<std::int8_t[]> narrow_;   // the run's scratch blocks
  // Doubles: where each slot's values of a run begin, where a block's are
  // (handed to the kernel), and the columns that are not a sample column
  // (zeros, inverted values, a last block's padded copy).
  std::vector<const double*> base_;
  std::vector<const double*> table_;
  std::vector<double> zeros_;
  std::vector<double> inverted_;
  std::vector<double> tail_;
  evaluation::Scratch scratch_ = evaluation::Scratch::Bits;  // the current run's form
  bool binary_ = false;  // every value of the run's half-bytes 0 or 1
  double results_[kLanes];
};

Outcome evaluate_samples(const Expression& objective, const ConstraintCollection& constraints, const Plan& plan,
                         std::size_t n, const evaluation::IsaForms& forms, const evaluation::Fitting& fitting,
                         std::vector<evaluation::Form>* forms_used) {
  Outcome out;
  out.objective_values.resize(n);
  // Each list made in place: copying one made first costs a bit-by-bit pass
  // over each list's last word.
  out.constraint_flags.reserve(constraints.size());
  for (std::size_t k = 0; k < constraints.size(); ++k) out.constraint_flags.emplace_back(n);
  out.bound_flags.reserve(plan.num_columns);
  for (std::size_t k = 0; k < plan.num_columns; ++k) out.bound_flags.emplace_back(n, true);
  // Per sample: every bound and every constraint holds.
  std::vector<std::uint8_t> ok(n, 1);
  check_bounds(plan.checks, n, out.bound_flags, ok);
  if (n > 0) {
    BlockEvaluator blocks(objective, constraints, plan, n, out, ok, forms, fitting, forms_used);
    const std::size_t run = blocks.run_length();
    for (std::size_t start = 0; start < n; start += run) blocks.run(start, std::min(run, n - start));
  }
  // (Bit by bit only where a sample fails: most samples are alike, so the
  // test is well predicted, where copying every byte into its bit is a
  // read-modify-write of the word each time.)
  out.feasible.assign(n, true);
  for (std::size_t i = 0; i < n; ++i) {
    if (ok[i] == 0) out.feasible[i] = false;
  }
  return out;
}

// The result: the flag lists under their names, beside the samples, counts,
// raw energies and timing of the solution (moved from `owned` when given).
Solution assemble(const Solution& solution, Solution* owned, const ConstraintCollection& constraints,
                  Outcome outcome) {
  Solution out(solution.sense);
  // The bound flags take the columns' names, and their index, before the
  // samples move.
  out.variable_bounds = solution.samples.with_values<FlagList>(
      [&](std::size_t k) { return std::move(outcome.bound_flags[k]); });
  if (owned != nullptr) {
    out.samples = std::move(owned->samples);
    out.counts = std::move(owned->counts);
    out.raw_energies = std::move(owned->raw_energies);
    out.timing = std::move(owned->timing);
  } else {
    out.samples = solution.samples;
    out.counts = solution.counts;
    out.raw_energies = solution.raw_energies;
    out.timing = solution.timing;
  }
  out.obj_values = std::move(outcome.objective_values);
  out.feasible = std::move(outcome.feasible);
  out.constraints.reserve(constraints.size());
  for (std::size_t k = 0; k < constraints.size(); ++k) {
    out.constraints.push_unchecked(constraints.at_index(k).key, std::move(outcome.constraint_flags[k]));
  }
  return out;
}

}  // namespace

Result<Solution> Model::evaluate(const Solution& solution) const {
  return evaluation::evaluate_solution(*this, solution, nullptr, simd::active());
}

Result<Solution> Model::evaluate(Solution&& solution) const {
  return evaluation::evaluate_solution(*this, solution, &solution, simd::active());
}

namespace evaluation {

Result<Solution> evaluate_solution(const Model& model, const Solution& solution, Solution* owned, simd::Isa isa,
                                   const Fitting& fitting, std::vector<Form>* forms_used) {
  const Expression& objective = model.objective();
  const ConstraintCollection& constraints = model.constraints();
  OV_TRY(Plan plan, make_plan(model, solution));
  const std::size_t n = solution.num_samples();
  if (n > 0 && plan.error) return *std::move(plan.error);
  if (plan.short_column) fail_index(*plan.short_column, *plan.short_column);
  return assemble(solution, owned, constraints, evaluate_samples(objective, constraints, plan, n, isa_forms(isa), fitting, forms_used));
}

}  // namespace evaluation
}  // namespace ov
