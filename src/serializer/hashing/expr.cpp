// Canonical bytes of expressions for the model hash.
#include "serializer/hashing/expr.h"

#include <algorithm>

#include "serializer/versions/v0/expression.h"

namespace ov::hashing {
namespace expr {

Result<std::string> canonical_bytes(const Expression& e) {
  SerExpression m;
  m.offset = e.offset();

  // One more than the highest id of any term: inverted binaries above the
  // counted variables still have their place in the dense lists.
  std::size_t d = 0;
  for (const auto& t : e.linear().biases()) d = std::max<std::size_t>(d, std::size_t{t.idx} + 1);
  if (e.quadratic()) {
    for (const auto& row : e.quadratic()->adj()) {
      if (row.neighborhood.terms.empty()) continue;
      d = std::max<std::size_t>(d, std::size_t{row.neighborhood.terms.back().idx} + 1);
      d = std::max<std::size_t>(d, std::size_t{row.idx} + 1);
    }
  }
  struct Term {
    std::vector<VarId> ids;
    double bias;
  };
  std::vector<Term> terms;
  if (e.higher_order()) {
    terms.reserve(e.higher_order()->size());
    for (const auto& entry : *e.higher_order()) {
      Term t{higher_order::key_to_indices(entry.key), entry.value};
      for (VarId id : t.ids) d = std::max<std::size_t>(d, std::size_t{id} + 1);
      terms.push_back(std::move(t));
    }
    // The map's own order depends on how it was filled; the hash must not.
    std::sort(terms.begin(), terms.end(), [](const Term& a, const Term& b) { return a.ids < b.ids; });
  }

  // The highest id is looked up before the dense lists are sized by it.
  if (d > 0 && e.env().read()->find(static_cast<VarId>(d - 1)) == nullptr) {
    return Error(ErrorKind::VariableNotExisting, std::to_string(d - 1));
  }
  m.active.assign(d, 0);
  if (d > 0) m.linear.assign(d, 0.0);
  for (const auto& t : e.linear().biases()) {
    m.active[t.idx] = 1;
    m.linear[t.idx] = t.bias;
  }
  if (e.quadratic()) {
    m.quad_size = static_cast<std::uint32_t>(d);
    for (const auto& row : e.quadratic()->adj()) {
      const auto& cols = row.neighborhood.terms;
      if (cols.empty()) continue;
      m.active[row.idx] = 1;
      m.quad_neighborhood_indices.push_back(row.idx);
      m.quad_neighborhoods_len.push_back(static_cast<std::uint32_t>(cols.size()));
      for (const auto& c : cols) {
        m.active[c.idx] = 1;
        m.quad_neighborhoods.push_back(c.idx);
        m.quad_neighborhoods_values.push_back(c.bias);
      }
    }
  }
  if (e.higher_order()) {
    m.ho_size = static_cast<std::uint32_t>(terms.size());
    for (const auto& t : terms) {
      m.ho_values.push_back(t.bias);
      m.ho_lens.push_back(static_cast<std::uint32_t>(t.ids.size()));
      for (VarId id : t.ids) {
        m.active[id] = 1;
        m.ho_indices.push_back(id);
      }
    }
  }

  {
    auto env = e.env().read();
    std::uint32_t counted = 0;
    for (std::size_t i = 0; i < d; ++i) {
      if (!m.active[i]) continue;
      const VariableRecord* rec = env->find(static_cast<VarId>(i));
      if (rec == nullptr) return Error(ErrorKind::VariableNotExisting, std::to_string(i));
      if (rec->vtype != Vtype::InvertedBinary) ++counted;
    }
    m.num_variables = counted;
  }
  return m.encode_to_vec();
}

}  // namespace expr
}  // namespace ov::hashing
