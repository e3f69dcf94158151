// Name lookups of the renderers.
#include "io/name_lookup.h"

namespace ov {

NameLookup::NameLookup(const Environment& env, std::size_t expected) : env_(env) {
  // The dense table costs one pass over the environment and one pointer per
  // id ever handed out; it pays off once the lookups outnumber half the ids.
  // Exercised by bench/core/io/expression_text_bench.cpp BM_ExpressionTextLinear; not tuned.
  std::uint64_t ids = env.next_id();
  if (ids == 0 || expected < 64 || expected * 2 < ids) return;
  dense_.assign(static_cast<std::size_t>(ids), nullptr);
  for (const auto& entry : env.variables()) {
    if (entry.key < dense_.size()) dense_[entry.key] = &entry.value.name;
  }
}

Error NameLookup::missing(VarId id) const { return env_.get(id).error(); }

}  // namespace ov
