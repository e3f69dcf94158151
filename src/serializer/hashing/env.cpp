// Canonical bytes of environments for the model hash.
#include "serializer/hashing/env.h"

#include <algorithm>

#include "serializer/versions/v0/environment.h"

namespace ov::hashing {

namespace env {

std::string canonical_bytes(const SharedEnvironment& shared) {
  SerEnvironment m;
  auto guard = shared.read();
  const Environment& env = *guard;
  std::vector<VarId> ids;
  ids.reserve(env.size());
  for (const auto& e : env.variables()) ids.push_back(e.key);
  std::sort(ids.begin(), ids.end());
  m.varcount = static_cast<std::uint32_t>(ids.size());
  std::uint32_t rank = 0;
  auto push_bounds = [](const Bounds& b, std::vector<std::uint8_t>& hl, std::vector<std::uint8_t>& hu,
                        std::vector<double>& lo, std::vector<double>& up) {
    hl.push_back(b.lower.is_value());
    if (b.lower.is_value()) lo.push_back(b.lower.number());
    hu.push_back(b.upper.is_value());
    if (b.upper.is_value()) up.push_back(b.upper.number());
  };
  for (VarId id : ids) {
    const VariableRecord& rec = env.record(id);
    switch (rec.vtype) {
      case Vtype::Binary:
        m.binary.push_back(rank);
        m.binary_names.push_back(rec.name);
        break;
      case Vtype::Spin:
        m.spin.push_back(rank);
        m.spin_names.push_back(rec.name);
        break;
      case Vtype::Integer:
        m.integer.push_back(rank);
        m.integer_names.push_back(rec.name);
        push_bounds(rec.bounds, m.integer_bounds_has_lower, m.integer_bounds_has_upper, m.integer_bounds_lower,
                    m.integer_bounds_upper);
        break;
      case Vtype::Real:
        m.real.push_back(rank);
        m.real_names.push_back(rec.name);
        push_bounds(rec.bounds, m.real_bounds_has_lower, m.real_bounds_has_upper, m.real_bounds_lower,
                    m.real_bounds_upper);
        break;
      case Vtype::InvertedBinary:
        break;
    }
    ++rank;
  }
  // With no `variables_len`, ghosts or inverted lists, the plain writer
  // leaves fields 19 to 22 out.
  return m.encode_to_vec();
}

}  // namespace env

}  // namespace ov::hashing
