// Writing and reading `SerExpression` in layout version 0.
#include "serializer/versions/v0/expression.h"

#include <algorithm>
#include <cstring>

#include "serializer/wire/reader.h"
#include "serializer/wire/writer.h"

namespace ov {
namespace {

using wire::Key;

constexpr std::string_view kMessage = "SerExpression";

}  // namespace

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
  if (quadratic_view_ != nullptr) {
    payloads_[0] = view_payloads_[0];
    payloads_[1] = view_payloads_[1];
    payloads_[2] = view_payloads_[2];
  } else {
    payloads_[0] = wire::u32_payload(quad_neighborhood_indices);
    payloads_[1] = wire::u32_payload(quad_neighborhoods);
    payloads_[2] = wire::u32_payload(quad_neighborhoods_len);
  }
  payloads_[3] = wire::u32_payload(ho_indices);
  payloads_[4] = wire::u32_payload(ho_lens);
  measured_ = true;
  const std::size_t values = quadratic_view_ != nullptr ? view_entries_ : quad_neighborhoods_values.size();
  return wire::varint_field_size(1, num_variables) + wire::packed_size(2, active.size()) + (offset != 0.0 ? 9 : 0) +
         wire::packed_size(4, linear.size() * 8) + wire::varint_field_size(5, quad_size) +
         wire::packed_size(6, payloads_[0]) + wire::packed_size(7, payloads_[1]) + wire::packed_size(8, values * 8) +
         wire::packed_size(9, payloads_[2]) + wire::varint_field_size(10, ho_size) +
         wire::packed_size(11, ho_values.size() * 8) + wire::packed_size(12, payloads_[3]) +
         wire::packed_size(13, payloads_[4]);
}

void SerExpression::write(wire::WireWriter& w) const {
  using std::span;
  if (!measured_) (void)encoded_size();
  w.varint_field(1, num_variables);
  w.packed_bools(2, active);
  // A NaN offset is written; -0.0 is not.
  if (offset != 0.0) w.f64_field(3, offset);
  w.packed_f64(4, linear);
  w.varint_field(5, quad_size);
  if (quadratic_view_ != nullptr) {
    write_quadratic_view(w);
  } else {
    w.packed_varints(6, span<const std::uint32_t>(quad_neighborhood_indices), payloads_[0]);
    w.packed_varints(7, span<const std::uint32_t>(quad_neighborhoods), payloads_[1]);
    w.packed_f64(8, quad_neighborhoods_values);
    w.packed_varints(9, span<const std::uint32_t>(quad_neighborhoods_len), payloads_[2]);
  }
  w.varint_field(10, ho_size);
  w.packed_f64(11, ho_values);
  w.packed_varints(12, span<const std::uint32_t>(ho_indices), payloads_[3]);
  w.packed_varints(13, span<const std::uint32_t>(ho_lens), payloads_[4]);
}

// Fields 6 to 9 from the rows: the same bytes the four lists would give.
void SerExpression::write_quadratic_view(wire::WireWriter& w) const {
  if (view_rows_ == 0) return;
  const auto& adj = quadratic_view_->adj();
  w.key(6, wire::WireType::LengthDelimited);
  w.varint(payloads_[0]);
  for (const auto& row : adj) {
    if (!row.neighborhood.terms.empty()) w.varint(row.idx);
  }
  // Fields 7 and 8 in one walk of the entries: their sizes are known, so
  // both headers go first and each entry's column and bias go to their places.
  w.key(7, wire::WireType::LengthDelimited);
  w.varint(payloads_[1]);
  std::uint8_t* cols = w.take(payloads_[1]);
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
  w.varint(payloads_[2]);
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

Result<SerExpression> read_expression(std::string_view bytes, SerExpressionV1Extra* extra) {
  SerExpression m;
  wire::WireReader r(bytes);
  while (!r.at_end()) {
    Key key{};
    if (!r.read_key(key)) return r.fail();
    bool ok = true;
    std::string_view field;
    switch (key.field) {
      case 1: field = "num_variables"; ok = r.read_u32(key, m.num_variables); break;
      case 2: field = "active"; ok = r.read_repeated_bool(key, m.active); break;
      case 3: field = "offset"; ok = r.read_f64(key, m.offset); break;
      case 4: field = extra ? "linear_values" : "linear"; ok = r.read_repeated_f64(key, m.linear); break;
      case 5: field = "quad_size"; ok = r.read_u32(key, m.quad_size); break;
      case 6:
        field = "quad_neighborhood_indices";
        ok = r.read_repeated_u32(key, m.quad_neighborhood_indices);
        break;
      case 7: field = "quad_neighborhoods"; ok = r.read_repeated_u32(key, m.quad_neighborhoods); break;
      case 8:
        field = "quad_neighborhoods_values";
        ok = r.read_repeated_f64(key, m.quad_neighborhoods_values);
        break;
      case 9: field = "quad_neighborhoods_len"; ok = r.read_repeated_u32(key, m.quad_neighborhoods_len); break;
      case 10: field = "ho_size"; ok = r.read_u32(key, m.ho_size); break;
      case 11: field = "ho_values"; ok = r.read_repeated_f64(key, m.ho_values); break;
      case 12: field = "ho_indices"; ok = r.read_repeated_u32(key, m.ho_indices); break;
      case 13: field = "ho_lens"; ok = r.read_repeated_u32(key, m.ho_lens); break;
      case 14:
        if (extra == nullptr) goto unknown;
        field = "linear_indices";
        ok = r.read_repeated_u32(key, extra->linear_indices);
        break;
      case 19:
        if (extra == nullptr) goto unknown;
        field = "is_new";
        ok = r.read_bool(key, extra->is_new);
        break;
      default:
      unknown:
        if (!r.skip(key)) return r.fail();
        continue;
    }
    if (!ok) return r.fail_in(kMessage, field);
  }
  return m;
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
  const std::size_t n = std::min(m.active.size(), m.linear.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (m.active[i]) e.linear().add_term(static_cast<VarId>(i), m.linear[i]);
  }
  serializer_detail::build_quadratic(m, e);
  OV_CHECK(serializer_detail::build_higher_order(m, e));
  return e;
}

}  // namespace ov
