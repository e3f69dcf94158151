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
  for (VarId id : ids) {
    const VariableRecord& rec = env.record(id);
    // Inverted binaries follow from their partners; they take a rank only.
    if (rec.vtype != Vtype::InvertedBinary) m.append_variable(rank, rec);
    ++rank;
  }
  // With no `variables_len`, ghosts or inverted lists, the plain writer
  // leaves fields 19 to 22 out.
  return m.encode_to_vec();
}

}  // namespace env

}  // namespace ov::hashing
