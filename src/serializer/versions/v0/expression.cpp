// Writing and reading `SerExpression` in layout version 0.
#include "serializer/versions/v0/expression.h"

#include <algorithm>
#include <cstring>

#include "core/expression/term_ids.h"

namespace ov {

namespace serializer_detail {

namespace {

// A quadratic row of fewer columns is measured and marked column by column:
// it costs less than the checks that let a long row skip that walk (set by
// encoding the many-variables model of bench/python/serializer_bench.py,
// rows of two columns: 4% slower without this).
constexpr std::size_t kShortRow = 16;

// Sets flags[id] for the id of every column of a non-empty quadratic row.
// The columns ascend strictly, so when their ids span no more than their
// count they are consecutive, as in a dense row, and set in one sweep.
inline void mark_ids(std::uint8_t* flags, const ColumnTerms& cols) {
  if (cols.size() >= kShortRow && cols.back().idx - cols.front().idx == cols.size() - 1) {
    std::memset(flags + cols.front().idx, 1, cols.size());
    return;
  }
  for (const OneVarTerm& c : cols) flags[c.idx] = 1;
}

// The varint bytes of a non-empty quadratic row's column ids: one each, and
// one more for each id at or above 2^7, 2^14, 2^21 and 2^28. The ids of a
// long row ascend, so its first and last id settle most bounds, and a binary
// search the one it may straddle: its terms are not walked.
inline std::size_t column_varints_size(const ColumnTerms& cols) {
  std::size_t size = 0;
  if (cols.size() < kShortRow) {
    for (const OneVarTerm& c : cols) size += wire::u32_varint_size(c.idx);
    return size;
  }
  size = cols.size();
  auto from = cols.begin();
  for (std::uint32_t bound : {1u << 7, 1u << 14, 1u << 21, 1u << 28}) {
    if (cols.back().idx < bound) break;
    if (from->idx < bound) {
      from = std::lower_bound(from, cols.end(), bound, [](const OneVarTerm& t, std::uint32_t b) { return t.idx < b; });
    }
    size += static_cast<std::size_t>(cols.end() - from);
  }
  return size;
}

}  // namespace

// Counts the distinct ids of an expression whose variables are not inverted
// binaries, looking each up once, in ascending order, in the environment.
// The ids are marked in a flag per id up to the highest while the writer's
// walk meets them, where clearing the flags costs no more than that walk;
// otherwise they are sorted at the end.
class VariableCounter {
 public:
  VariableCounter(const Expression& e, VarId top) : span_(std::size_t{top} + 1) {
    if (id_flags_pay(e, span_)) seen_.assign(span_, 0);
  }
  void mark(VarId id) {
    if (!seen_.empty()) seen_[id] = 1;
  }
  // Marks the column ids of one quadratic row.
  void mark_columns(const ColumnTerms& cols) {
    if (!seen_.empty()) mark_ids(seen_.data(), cols);
  }
  Result<std::uint32_t> finish(const Expression& e, const Environment& env) const {
    std::uint32_t counted = 0;
    auto count = [&](VarId id) -> Status {
      const VariableRecord* rec = env.find(id);
      if (rec == nullptr) return Error(ErrorKind::VariableNotExisting, std::to_string(id));
      if (rec->vtype != Vtype::InvertedBinary) ++counted;
      return ok_status();
    };
    if (seen_.empty()) {
      for (VarId id : e.stored_ids()) OV_CHECK(count(id));
    } else {
      for (std::size_t id = 0; id < span_; ++id) {
        if (seen_[id]) OV_CHECK(count(static_cast<VarId>(id)));
      }
    }
    return counted;
  }

 private:
  std::size_t span_;
  std::vector<std::uint8_t> seen_;
};

}  // namespace serializer_detail

Result<SerExpression> SerExpression::view(const Expression& e, ExpressionForm form) {
  const std::optional<VarId> top = highest_term_id(e);
  if (!top) return view(e, form, 0);
  auto env = e.env().read();
  // The highest id first, as the dense lists run to it.
  if (env->find(*top) == nullptr) return Error(ErrorKind::VariableNotExisting, std::to_string(*top));
  serializer_detail::VariableCounter counter(e, *top);
  SerExpression m = build(e, form, top, &counter);
  OV_TRY(m.num_variables, counter.finish(e, *env));
  return m;
}

SerExpression SerExpression::view(const Expression& e, ExpressionForm form, std::uint32_t num_variables) {
  SerExpression m = build(e, form, highest_term_id(e), nullptr);
  m.num_variables = num_variables;
  return m;
}

SerExpression SerExpression::build(const Expression& e, ExpressionForm form, std::optional<VarId> highest,
                                   serializer_detail::VariableCounter* counter) {
  const bool canonical = form == ExpressionForm::Canonical;
  SerExpression m;
  m.offset = e.offset();
  m.dense_view_ = &e;
  // The dense lists run to the highest id of the terms.
  m.active_len_ = highest ? std::size_t{*highest} + 1 : 0;
  const auto& lin = e.linear().biases();
  if (canonical) {
    m.linear_len_ = m.active_len_;
  } else if (!lin.empty()) {
    m.linear_len_ = std::size_t{lin.back().idx} + 1;
  }
  if (counter != nullptr) {
    for (const auto& t : lin) counter->mark(t.idx);
  }

  if (e.quadratic()) {
    const auto& adj = e.quadratic()->adj();
    m.quad_size = static_cast<std::uint32_t>(canonical ? m.active_len_ : adj.size());
    m.quadratic_view_ = &*e.quadratic();
    // The payload sizes of fields 6, 7 and 9 are measured in one walk of the
    // rows, which also marks the ids for the count.
    std::size_t rows = 0, cols_payload = 0, lens = 0;
    for (const auto& row : adj) {
      const auto& cols = row.neighborhood.terms;
      if (cols.empty()) continue;
      m.view_entries_ += cols.size();
      rows += wire::varint_size(row.idx);
      lens += wire::varint_size(cols.size());
      cols_payload += serializer_detail::column_varints_size(cols);
      if (counter != nullptr) {
        counter->mark(row.idx);
        counter->mark_columns(cols);
      }
    }
    m.view_payloads_ = {rows, cols_payload, lens};
  }
  if (e.higher_order()) {
    const HigherOrder& ho = *e.higher_order();
    m.ho_size = static_cast<std::uint32_t>(ho.size());
    struct Term {
      std::vector<VarId> ids;
      double bias;
    };
    std::vector<Term> terms;
    terms.reserve(ho.size());
    for (const auto& entry : ho) terms.push_back({higher_order::key_to_indices(entry.key), entry.value});
    // The map's own order depends on how it was filled; the hash must not.
    if (canonical) std::sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) { return a.ids < b.ids; });
    for (const auto& t : terms) {
      m.ho_values.push_back(t.bias);
      m.ho_lens.push_back(static_cast<std::uint32_t>(t.ids.size()));
      m.ho_indices.insert(m.ho_indices.end(), t.ids.begin(), t.ids.end());
    }
    if (counter != nullptr) {
      for (VarId id : m.ho_indices) counter->mark(id);
    }
  }
  return m;
}

SerExpression SerExpression::from_expression(const Expression& e) { return view(e, ExpressionForm::Message).expect(); }

// The table of layout 0 for the plain record and for its view, built once:
// a table made on every call is copied into place each time, which costs
// encoding many small expressions (the left sides of a large collection)
// several percent.
namespace {
template <class M>
constexpr auto kRows = serializer_detail::expression_fields<M>("linear");
}  // namespace

// The record of `view` as its fields: each list a `Source` that writes its
// payload straight from the expression. The dense lists are zeroed in place
// and then filled from the terms, so no list of their length is ever made.
// The quadratic rows are walked once for their ids, once for their entries
// and once for their lengths; the ids go into `active` on the way, and the
// walk of the entries fills the columns and the values together, so the
// columns' row takes its room and leaves it to the values' row to fill.
struct SerExpression::ViewFields {
  // Rooms that one row takes and later rows fill.
  struct Rooms {
    std::uint8_t* active = nullptr;
    std::uint8_t* columns = nullptr;
  };
  struct Part {
    const SerExpression* m;
    Rooms* rooms;
  };
  struct Active : Part {
    std::size_t encoded_size() const { return m->active_len_; }
    void write(wire::WireWriter& w) const {
      std::uint8_t* active = w.take(m->active_len_);
      std::memset(active, 0, m->active_len_);
      for (const auto& t : m->dense_view_->linear().biases()) active[t.idx] = 1;
      for (VarId id : m->ho_indices) active[id] = 1;
      rooms->active = active;
    }
  };
  struct Linear : Part {
    std::size_t encoded_size() const { return m->linear_len_ * 8; }
    void write(wire::WireWriter& w) const {
      std::uint8_t* linear = w.take(m->linear_len_ * 8);
      std::memset(linear, 0, m->linear_len_ * 8);
      for (const auto& t : m->dense_view_->linear().biases()) std::memcpy(linear + std::size_t{t.idx} * 8, &t.bias, 8);
    }
  };
  struct RowIds : Part {
    std::size_t encoded_size() const { return m->view_payloads_[0]; }
    void write(wire::WireWriter& w) const {
      std::uint8_t* active = rooms->active;
      for (const auto& row : m->quadratic_view_->adj()) {
        if (row.neighborhood.terms.empty()) continue;
        w.varint(row.idx);
        active[row.idx] = 1;
      }
    }
  };
  // Takes the room of the columns, which the values' row fills.
  struct Columns : Part {
    std::size_t encoded_size() const { return m->view_payloads_[1]; }
    void write(wire::WireWriter& w) const { rooms->columns = w.take(m->view_payloads_[1]); }
  };
  // Fills the columns' room in the same walk of the entries. Both lists have
  // an entry per term, so this row is written exactly when that one is.
  struct Values : Part {
    std::size_t encoded_size() const { return m->view_entries_ * 8; }
    void write(wire::WireWriter& w) const {
      std::uint8_t* values = w.take(m->view_entries_ * 8);
      std::uint8_t* cols = rooms->columns;
      std::uint8_t* active = rooms->active;
      for (const auto& row : m->quadratic_view_->adj()) {
        const ColumnTerms& terms = row.neighborhood.terms;
        if (terms.empty()) continue;
        serializer_detail::mark_ids(active, terms);
        for (const OneVarTerm& c : terms) {
          wire::put_varint(cols, c.idx);
          std::memcpy(values, &c.bias, 8);
          values += 8;
        }
      }
    }
  };
  struct RowLens : Part {
    std::size_t encoded_size() const { return m->view_payloads_[2]; }
    void write(wire::WireWriter& w) const {
      for (const auto& row : m->quadratic_view_->adj()) {
        if (!row.neighborhood.terms.empty()) w.varint(row.neighborhood.terms.size());
      }
    }
  };

  ViewFields(const SerExpression& m, Rooms& rooms)
      : num_variables(m.num_variables),
        active{{&m, &rooms}},
        offset(m.offset),
        linear{{&m, &rooms}},
        quad_size(m.quad_size),
        quad_neighborhood_indices{{&m, &rooms}},
        quad_neighborhoods{{&m, &rooms}},
        quad_neighborhoods_values{{&m, &rooms}},
        quad_neighborhoods_len{{&m, &rooms}},
        ho_size(m.ho_size),
        ho_values(m.ho_values),
        ho_indices(m.ho_indices),
        ho_lens(m.ho_lens) {}

  std::uint32_t num_variables;
  Active active;
  double offset;
  Linear linear;
  std::uint32_t quad_size;
  RowIds quad_neighborhood_indices;
  Columns quad_neighborhoods;
  Values quad_neighborhoods_values;
  RowLens quad_neighborhoods_len;
  std::uint32_t ho_size;
  std::span<const double> ho_values;
  std::span<const std::uint32_t> ho_indices;
  std::span<const std::uint32_t> ho_lens;
};

std::size_t SerExpression::encoded_size() const {
  measured_ = true;
  if (dense_view_ == nullptr) {
    return wire::measure(kRows<SerExpression>, *this, payloads_);
  }
  ViewFields::Rooms rooms;
  return wire::measure(kRows<ViewFields>, ViewFields(*this, rooms), payloads_);
}

void SerExpression::write(wire::WireWriter& w) const {
  if (!measured_) (void)encoded_size();
  if (dense_view_ == nullptr) {
    wire::write_fields(w, kRows<SerExpression>, *this, payloads_);
    return;
  }
  ViewFields::Rooms rooms;
  wire::write_fields(w, kRows<ViewFields>, ViewFields(*this, rooms), payloads_);
}

void SerExpression::write(wire::PieceSink& sink) const {
  wire::write_piece(sink, encoded_size(), [&](wire::WireWriter& w) { write(w); });
}

std::string SerExpression::encode_to_vec() const {
  wire::WireWriter w(encoded_size());
  write(w);
  return std::move(w).finish();
}

std::string SerExpression::encode_nested(const Expression& e) { return from_expression(e).encode_to_vec(); }

namespace serializer_detail {

namespace {

// The layout-1 message: the layout-0 fields with field 4 under its new name,
// and the fields 14 and 19.
struct SerExpressionV1 : SerExpression {
  std::vector<std::uint32_t> linear_indices;
  bool is_new = false;
};

constexpr std::string_view kMessage = "SerExpression";

}  // namespace

Result<SerExpression> read_expression(std::string_view bytes, SerExpressionV1Extra* extra) {
  if (extra == nullptr) {
    SerExpression m;
    OV_CHECK(wire::read_message(bytes, kMessage, kRows<SerExpression>, m));
    return m;
  }
  using V1 = SerExpressionV1;
  SerExpressionV1 m;
  OV_CHECK(wire::read_message(bytes, kMessage,
                              std::tuple_cat(expression_fields<V1>("linear_values"),
                                             std::tuple{wire::packed<V1>(14, "linear_indices", &V1::linear_indices),
                                                        wire::varint<V1>(19, "is_new", &V1::is_new)}),
                              m));
  extra->linear_indices = std::move(m.linear_indices);
  extra->is_new = m.is_new;
  return SerExpression(std::move(m));
}

void build_dense_linear(const SerExpression& m, Expression& e) {
  const std::size_t n = std::min(m.active.size(), m.linear.size());
  // Counted first: the dense lists may be far longer than the part.
  std::size_t terms = 0;
  for (std::size_t i = 0; i < n; ++i) terms += m.active[i] != 0 && !is_zero(m.linear[i]);
  e.linear().reserve(terms);
  for (std::size_t i = 0; i < n; ++i) {
    if (m.active[i]) e.linear().add_term(static_cast<VarId>(i), m.linear[i]);
  }
}

std::optional<VarId> build_quadratic(const SerExpression& m, Expression& e) {
  if (m.quad_size == 0) return std::nullopt;
  Quadratic& q = e.quadratic_part();
  const std::size_t rows = std::min(m.quad_neighborhood_indices.size(), m.quad_neighborhoods_len.size());
  const std::size_t cols_len = std::min(m.quad_neighborhoods.size(), m.quad_neighborhoods_values.size());
  // Each row made holds at least one column.
  q.reserve_rows(std::min(rows, cols_len));
  // The highest id of the rows made: each row's own, and its columns'.
  std::optional<VarId> highest;
  std::uint64_t p = 0;
  for (std::size_t k = 0; k < rows; ++k) {
    const VarId row = m.quad_neighborhood_indices[k];
    const std::uint64_t end = p + m.quad_neighborhoods_len[k];
    if (end > cols_len) fail_input_index(cols_len, static_cast<std::size_t>(end - 1));
    // A row whose columns ascend from the row id merges in one pass, and one
    // that also ascends strictly above every stored row is taken as it is;
    // any other order goes term by term.
    //
    // The entries are written in place into room for the stored count, which
    // the row's allocator leaves unset, and the row is then cut to those
    // kept. The walk's state is all locals: through `push_back` and `back()`
    // the compiler reloads the row's ends and spills the flags around every
    // entry's store, a tenth of the decode of a dense objective.
    ColumnTerms run(static_cast<std::size_t>(end - p));
    OneVarTerm* const first = run.data();
    OneVarTerm* out = first;
    const VarId* const cols = m.quad_neighborhoods.data();
    const double* const biases = m.quad_neighborhoods_values.data();
    bool sorted = true;
    bool strict = true;
    VarId top = row;
    // The column of the last entry kept; -1 before the first, below any id.
    std::int64_t last = -1;
    for (std::uint64_t i = p; i < end; ++i) {
      const VarId col = cols[i];
      const double bias = biases[i];
      if (is_zero(bias)) continue;
      if (col < row) sorted = false;
      if (col <= last) {
        strict = false;
        if (col < last) sorted = false;
      }
      last = col;
      top = std::max(top, col);
      // As the merge adds it to a new entry.
      *out++ = {col, 0.0 + bias};
    }
    p = end;
    run.resize(static_cast<std::size_t>(out - first));
    if (run.empty()) continue;
    highest = highest ? std::max(*highest, top) : top;
    if (sorted && strict && (q.adj().empty() || q.adj().back().idx < row)) {
      q.append_sorted_row(row, std::move(run));
    } else if (sorted) {
      q.add_sorted_row_terms(row, run);
    } else {
      for (const auto& t : run) q.add_term(row, t.idx, t.bias);
    }
  }
  return highest;
}

Status build_higher_order(const SerExpression& m, Expression& e) {
  if (m.ho_size == 0) return ok_status();
  // The stored count only hints at the room needed: the terms must be backed
  // by the lists.
  const std::size_t terms = std::min(m.ho_values.size(), m.ho_lens.size());
  e.higher_order() = HigherOrder::with_capacity(std::min<std::size_t>(m.ho_size, terms));
  HigherOrder& ho = *e.higher_order();
  std::uint64_t p = 0;
  for (std::size_t j = 0; j < terms; ++j) {
    const std::uint64_t end = p + m.ho_lens[j];
    // A term of fewer than three ids is no higher-order term: every other
    // part of the system keeps such products in the linear or quadratic part.
    if (m.ho_lens[j] < 3) {
      return wire::decoding_error("higher-order term of " + std::to_string(m.ho_lens[j]) + " variables");
    }
    if (end > m.ho_indices.size()) fail_input_index(m.ho_indices.size(), static_cast<std::size_t>(end - 1));
    ho.add_term(std::span<const VarId>(m.ho_indices.data() + p, static_cast<std::size_t>(end - p)), m.ho_values[j]);
    p = end;
  }
  return ok_status();
}

}  // namespace serializer_detail

Result<Expression> SerExpression::decode_v0(std::string_view bytes, SharedEnvironment env,
                                            std::optional<VarId>* highest) {
  OV_TRY(SerExpression m, serializer_detail::read_expression(bytes, nullptr));
  Expression e(std::move(env), m.offset);
  serializer_detail::build_dense_linear(m, e);
  const std::optional<VarId> rows = serializer_detail::build_quadratic(m, e);
  OV_CHECK(serializer_detail::build_higher_order(m, e));
  if (highest != nullptr) {
    // The rows were seen while building; the rest is cheap to read back.
    *highest = rows;
    if (const std::optional<VarId> rest = highest_linear_or_higher_id(e)) {
      *highest = rows ? std::max(*rows, *rest) : *rest;
    }
  }
  return e;
}

}  // namespace ov
