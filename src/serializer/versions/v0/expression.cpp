// Writing and reading `SerExpression` in layout version 0.
#include "serializer/versions/v0/expression.h"

#include <algorithm>
#include <cstring>


namespace ov {
SerExpression SerExpression::from_expression(const Expression& e) {
  SerExpression m;
  m.offset = e.offset();
  const auto& lin = e.linear().biases();
  const std::vector<TwoVarTerm>* adj = e.quadratic() ? &e.quadratic()->adj() : nullptr;

  // Every variable is marked: the dense list runs to the highest id in use.
  // Rows and their columns are sorted, and no column lies below its row.
  bool any = !lin.empty();
  VarId highest = any ? lin.back().idx : 0;
  std::size_t entries = 0;
  if (adj) {
    for (const auto& row : *adj) {
      const auto& cols = row.neighborhood.terms;
      if (cols.empty()) continue;
      any = true;
      highest = std::max(highest, cols.back().idx);
      entries += cols.size();
    }
  }
  std::vector<VarId> ids;
  if (e.higher_order()) {
    for (const auto& entry : *e.higher_order()) {
      higher_order::key_to_indices_into(entry.key, ids);
      for (VarId id : ids) {
        any = true;
        highest = std::max(highest, id);
      }
    }
  }
  if (any) {
    // The highest id is looked up before the dense list is sized by it: an
    // id the environment lacks fails here instead of allocating.
    (void)e.env().read()->get(highest).expect();
    m.active.assign(static_cast<std::size_t>(highest) + 1, 0);
  }

  if (!lin.empty()) {
    m.linear.assign(static_cast<std::size_t>(lin.back().idx) + 1, 0.0);
    for (const auto& t : lin) {
      m.linear[t.idx] = t.bias;
      m.active[t.idx] = 1;
    }
  }

  if (adj) {
    m.quad_size = static_cast<std::uint32_t>(adj->size());
    m.quadratic_view_ = &*e.quadratic();
    m.view_entries_ = entries;
    // The payload sizes of fields 6, 7 and 9 are measured in the same walk.
    std::size_t rows = 0, cols_payload = 0, lens = 0;
    for (const auto& row : *adj) {
      const auto& cols = row.neighborhood.terms;
      if (cols.empty()) continue;
      ++m.view_rows_;
      m.active[row.idx] = 1;
      rows += wire::varint_size(row.idx);
      lens += wire::varint_size(cols.size());
      for (const auto& c : cols) {
        m.active[c.idx] = 1;
        cols_payload += wire::u32_varint_size(c.idx);
      }
    }
    m.view_payloads_ = {rows, cols_payload, lens};
  }

  if (e.higher_order()) {
    m.ho_size = static_cast<std::uint32_t>(e.higher_order()->size());
    for (const auto& entry : *e.higher_order()) {
      higher_order::key_to_indices_into(entry.key, ids);
      m.ho_values.push_back(entry.value);
      m.ho_lens.push_back(static_cast<std::uint32_t>(ids.size()));
      for (VarId id : ids) {
        m.active[id] = 1;
        m.ho_indices.push_back(id);
      }
    }
  }

  if (any) {
    auto env = e.env().read();
    std::uint32_t counted = 0;
    for (std::size_t i = 0; i < m.active.size(); ++i) {
      if (!m.active[i]) continue;
      const VariableRecord* rec = env->get(static_cast<VarId>(i)).expect();
      if (rec->vtype != Vtype::InvertedBinary) ++counted;
    }
    m.num_variables = counted;
  }
  return m;
}

std::size_t SerExpression::encoded_size() const {
  std::size_t size = wire::measure(serializer_detail::expression_head_fields<SerExpression>("linear"), *this,
                                   head_payloads_) +
                     wire::measure(serializer_detail::expression_higher_order_fields<SerExpression>(), *this,
                                   higher_order_payloads_);
  if (quadratic_view_ != nullptr) {
    size += wire::packed_size(6, view_payloads_[0]) + wire::packed_size(7, view_payloads_[1]) +
            wire::packed_size(8, view_entries_ * 8) + wire::packed_size(9, view_payloads_[2]);
  } else {
    size += wire::measure(serializer_detail::expression_quadratic_fields<SerExpression>(), *this,
                          quadratic_payloads_);
  }
  measured_ = true;
  return size;
}

void SerExpression::write(wire::WireWriter& w) const {
  if (!measured_) (void)encoded_size();
  wire::write_fields(w, serializer_detail::expression_head_fields<SerExpression>("linear"), *this, head_payloads_);
  if (quadratic_view_ != nullptr) {
    write_quadratic_view(w);
  } else {
    wire::write_fields(w, serializer_detail::expression_quadratic_fields<SerExpression>(), *this,
                       quadratic_payloads_);
  }
  wire::write_fields(w, serializer_detail::expression_higher_order_fields<SerExpression>(), *this,
                     higher_order_payloads_);
}

// Fields 6 to 9 from the rows: the same bytes the four lists would give.
void SerExpression::write_quadratic_view(wire::WireWriter& w) const {
  if (view_rows_ == 0) return;
  const auto& adj = quadratic_view_->adj();
  w.key(6, wire::WireType::LengthDelimited);
  w.varint(view_payloads_[0]);
  for (const auto& row : adj) {
    if (!row.neighborhood.terms.empty()) w.varint(row.idx);
  }
  // Fields 7 and 8 in one walk of the entries: their sizes are known, so
  // both headers go first and each entry's column and bias go to their places.
  w.key(7, wire::WireType::LengthDelimited);
  w.varint(view_payloads_[1]);
  std::uint8_t* cols = w.take(view_payloads_[1]);
  w.key(8, wire::WireType::LengthDelimited);
  w.varint(view_entries_ * 8);
  std::uint8_t* values = w.take(view_entries_ * 8);
  for (const auto& row : adj) {
    for (const auto& c : row.neighborhood.terms) {
      wire::put_varint(cols, c.idx);
      std::memcpy(values, &c.bias, 8);
      values += 8;
    }
  }
  w.key(9, wire::WireType::LengthDelimited);
  w.varint(view_payloads_[2]);
  for (const auto& row : adj) {
    if (!row.neighborhood.terms.empty()) w.varint(row.neighborhood.terms.size());
  }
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

template <class M>
constexpr auto expression_fields(std::string_view linear) {
  return std::tuple_cat(expression_head_fields<M>(linear), expression_quadratic_fields<M>(),
                        expression_higher_order_fields<M>());
}

constexpr std::string_view kMessage = "SerExpression";

}  // namespace

Result<SerExpression> read_expression(std::string_view bytes, SerExpressionV1Extra* extra) {
  if (extra == nullptr) {
    SerExpression m;
    OV_CHECK(wire::read_message(bytes, kMessage, expression_fields<SerExpression>("linear"), m));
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
  for (std::size_t i = 0; i < n; ++i) {
    if (m.active[i]) e.linear().add_term(static_cast<VarId>(i), m.linear[i]);
  }
}

void build_quadratic(const SerExpression& m, Expression& e) {
  if (m.quad_size == 0) return;
  Quadratic& q = e.quadratic_part();
  const std::size_t rows = std::min(m.quad_neighborhood_indices.size(), m.quad_neighborhoods_len.size());
  const std::size_t cols_len = std::min(m.quad_neighborhoods.size(), m.quad_neighborhoods_values.size());
  std::uint64_t p = 0;
  for (std::size_t k = 0; k < rows; ++k) {
    const VarId row = m.quad_neighborhood_indices[k];
    const std::uint64_t end = p + m.quad_neighborhoods_len[k];
    if (end > cols_len) fail_input_index(cols_len, static_cast<std::size_t>(end - 1));
    // A row whose columns ascend from the row id merges in one pass, and one
    // that also ascends strictly above every stored row is taken as it is;
    // any other order goes term by term.
    std::vector<OneVarTerm> run;
    run.reserve(static_cast<std::size_t>(end - p));
    bool sorted = true;
    bool strict = true;
    for (std::uint64_t i = p; i < end; ++i) {
      const VarId col = m.quad_neighborhoods[i];
      const double bias = m.quad_neighborhoods_values[i];
      if (is_zero(bias)) continue;
      if (col < row) sorted = false;
      if (!run.empty() && col <= run.back().idx) {
        strict = false;
        if (col < run.back().idx) sorted = false;
      }
      // As the merge adds it to a new entry.
      run.push_back({col, 0.0 + bias});
    }
    p = end;
    if (run.empty()) continue;
    if (sorted && strict && (q.adj().empty() || q.adj().back().idx < row)) {
      q.append_sorted_row(row, std::move(run));
    } else if (sorted) {
      q.add_sorted_row_terms(row, run);
    } else {
      for (const auto& t : run) q.add_term(row, t.idx, t.bias);
    }
  }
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

Result<Expression> SerExpression::decode_v0(std::string_view bytes, SharedEnvironment env) {
  OV_TRY(SerExpression m, serializer_detail::read_expression(bytes, nullptr));
  Expression e(std::move(env), m.offset);
  serializer_detail::build_dense_linear(m, e);
  serializer_detail::build_quadratic(m, e);
  OV_CHECK(serializer_detail::build_higher_order(m, e));
  return e;
}

}  // namespace ov
