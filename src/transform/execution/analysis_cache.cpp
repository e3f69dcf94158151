// The analysis cache: an insertion-ordered map of shared, immutable results.
#include "transform/execution/analysis_cache.h"

#include <memory>

#include "error/internal_failure.h"

namespace ov {

const AnalysisResult* AnalysisCache::get(std::string_view name) const {
  const SharedResult* r = map_.find(name);
  return r ? r->get() : nullptr;
}

SharedResult AnalysisCache::get_shared(std::string_view name) const {
  const SharedResult* r = map_.find(name);
  return r ? *r : nullptr;
}

void AnalysisCache::insert(std::string_view name, AnalysisResult result) {
  insert_shared(name, std::make_shared<const AnalysisResult>(std::move(result)));
}

void AnalysisCache::insert_shared(std::string_view name, SharedResult result) {
  // A null handle ends in `fail` before any lookup, so the map never holds an empty result and
  // `get` only returns null for an absent name.
  if (!result) fail("the analysis cache holds no empty results");
  // The hash is computed once and used for both the lookup and the append.
  const std::uint64_t h = map_.hash_of(name);
  if (auto idx = map_.index_of_hashed(name, h)) {
    // Replacing the value in place keeps the entry at its first-insertion position.
    map_.at_index(*idx).value = std::move(result);
    return;
  }
  // Reached only when the lookup found no entry under this name.
  map_.push_hashed_unchecked(std::string(name), std::move(result), h);
}

void AnalysisCache::merge(AnalysisCache other) {
  // `other` is taken by value, so its handles are moved rather than copied; an entry of `other`
  // replaces a same-named one here in place.
  for (auto& e : other.map_) insert_shared(e.key, std::move(e.value));
}

AnalysisCache AnalysisCache::clone() const {
  AnalysisCache out;
  out.clone_entries(*this);
  return out;
}

void AnalysisCache::clone_entries(const AnalysisCache& source) {
  map_.reserve(map_.size() + source.size());
  // Only the shared handles are copied, so both caches point at the same immutable results.
  for (const auto& e : source.map_) insert_shared(e.key, e.value);
}

}  // namespace ov
