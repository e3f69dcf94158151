// A set of pass names, iterated in insertion order (the requirement
// bookkeeping of pipelines; removal keeps the order of the rest).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/ordered_map.h"

namespace ov {

class NameSet {
 public:
  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  bool contains(std::string_view name) const { return map_.contains(name); }
  void insert(std::string_view name) {
    if (!map_.contains(name)) map_.push_unchecked(std::string(name), 0);
  }
  void erase(std::string_view name) { (void)map_.erase(name); }

  // Visits the names in order.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& e : map_) f(static_cast<const std::string&>(e.key));
  }
  std::vector<std::string> to_vector() const {
    std::vector<std::string> out;
    out.reserve(map_.size());
    for (const auto& e : map_) out.push_back(e.key);
    return out;
  }

  // "{"a", "b"}" with the names quoted; "{}" when empty.
  void fmt_debug(std::string& out) const;

 private:
  OrderedMap<std::string, char> map_;
};

}  // namespace ov
