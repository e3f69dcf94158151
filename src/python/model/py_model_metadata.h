// `PyModelMetadata`: a handle to a model's free-form metadata map (text keys
// to Python objects). The map is shared, never copied: a model, its capsule
// and every metadata object over it see the same entries. No core code ever
// reads it, and no Python code runs while its lock is held: values are
// printed and released after unlocking.
#pragma once

#include <string>

#include "core/util/ordered_map.h"
#include "core/util/shared.h"
#include "python/binding/args.h"

namespace ov::py {

// Its order is its hash layout's, not insertion order: removal swaps the
// last entry into the gap. The seed is the map's own.
using MetadataMap = OrderedMap<std::string, Ref>;
using SharedMetadata = Shared<MetadataMap>;

struct PyModelMetadata {
  using Value = SharedMetadata;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();
  // An empty map with a fresh seed in a holder of its own.
  static SharedMetadata new_shared() { return SharedMetadata::make(); }
};

}  // namespace ov::py
