// The analysis cache: pass name -> the result that pass left, in order of
// first insertion. Replacing a result keeps the entry's position. Results are
// shared, immutable values, so copies of a cache (one per pipeline run, one
// per backward step that needs its own record on top) cost a pointer per
// entry; a copy never sees later inserts into its source.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/util/ordered_map.h"
#include "transform/execution/analysis_result.h"

namespace ov {

class AnalysisCache {
 public:
  using Map = OrderedMap<std::string, SharedResult>;
  using Entry = Map::Entry;

  // An empty cache with a fresh hash seed.
  AnalysisCache() = default;

  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }

  // The result stored under `name`, or null. Names compare as exact bytes.
  const AnalysisResult* get(std::string_view name) const;
  // The stored result of type T under `name`; null when absent or of another kind.
  template <class T>
  const T* get_as(std::string_view name) const {
    const AnalysisResult* r = get(name);
    return r ? r->get_if<T>() : nullptr;
  }
  // The shared handle stored under `name`, or null.
  SharedResult get_shared(std::string_view name) const;

  // Appends a new name at the end; a present name keeps its position and
  // drops its previous result.
  void insert(std::string_view name, AnalysisResult result);
  // As `insert`, sharing a result already held elsewhere (the log). Non-null.
  void insert_shared(std::string_view name, SharedResult result);
  // Inserts every entry of `other`, in its order.
  void merge(AnalysisCache other);

  // A copy with a fresh seed, entry by entry in order.
  AnalysisCache clone() const;
  // Appends a copy of each entry of `source`, in its order, as `insert` does.
  void clone_entries(const AnalysisCache& source);

 private:
  Map map_;
};

}  // namespace ov
