// Variable names by id for a renderer that looks up many of them under one
// hold of the environment's read lock. With many lookups expected relative
// to the environment's id range, the names are gathered once into a dense
// table indexed by id (one sequential pass), which turns each lookup into an
// array read; otherwise each lookup is a hash-map probe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/environment/environment.h"
#include "error/result.h"

namespace ov {

class NameLookup {
 public:
  // `expected` is the number of lookups the caller is about to make.
  NameLookup(const Environment& env, std::size_t expected);

  // The name of `id`, or null when the environment does not hold it.
  const std::string* find(VarId id) const {
    if (!dense_.empty()) return id < dense_.size() ? dense_[id] : nullptr;
    const VariableRecord* record = env_.find(id);
    return record == nullptr ? nullptr : &record->name;
  }
  // The same with `VariableNotExisting` naming the id.
  Result<const std::string*> name(VarId id) const {
    const std::string* n = find(id);
    if (n == nullptr) [[unlikely]] return missing(id);
    return n;
  }
  // The error of an id that `find` did not find.
  Error missing(VarId id) const;

 private:

  const Environment& env_;
  std::vector<const std::string*> dense_;
};

}  // namespace ov
