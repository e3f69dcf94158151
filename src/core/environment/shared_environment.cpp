/*
 * Implements the handle's operations. Each one takes the shared environment's read or write guard
 * for one call, delegates to `Environment`, and wraps any resulting id as a `Variable` built from
 * this handle. The guards are temporaries or locals, so each lock is given back when the operation
 * returns.
 */
#include "core/environment/shared_environment.h"

#include <algorithm>

#include "core/environment/variable.h"

namespace ov {

SharedEnvironment SharedEnvironment::deep_clone() const {
  // The copy is made under the read lock and then wrapped in a new shared block, carrying the new
  // id drawn by `clone_with_new_id`.
  Environment copy = read()->clone_with_new_id();
  return SharedEnvironment(std::move(copy));
}

std::size_t SharedEnvironment::num_variables() const { return read()->size(); }

std::vector<Variable> SharedEnvironment::variables() const {
  auto env = read();
  std::vector<Variable> out;
  out.reserve(env->size());
  // The read guard stays held while every handle is built.
  for (const auto& entry : env->variables()) out.emplace_back(*this, entry.key);
  return out;
}

Result<Variable> SharedEnvironment::add_variable(std::string_view name, Vtype vtype,
                                                 const std::optional<BoundsRequest>& bounds) const {
  OV_TRY(VarId id, write()->add_variable(name, vtype, bounds));
  return Variable(*this, id);
}

Result<Variable> SharedEnvironment::add_variable_with_fallback(
    std::string_view name, Vtype vtype, const std::optional<BoundsRequest>& bounds,
    std::optional<std::span<const std::uint64_t>> numbers) const {
  OV_TRY(VarId id, write()->add_variable_with_fallback(name, vtype, bounds, numbers));
  return Variable(*this, id);
}

Result<Variable> SharedEnvironment::get_variable(std::string_view name) const {
  OV_TRY(VarId id, read()->id_of(name));
  return Variable(*this, id);
}

Result<Vtype> SharedEnvironment::vtype_of(std::string_view name) const {
  return read()->vtype_of(name);
}

bool SharedEnvironment::contains(std::string_view name) const { return read()->contains(name); }

void SharedEnvironment::remove_variable(const Variable& v) const { write()->remove_variable(v.id()); }
void SharedEnvironment::remove_variables(std::span<const VarId> ids) const { write()->remove_variables(ids); }

std::vector<std::string> SharedEnvironment::sort_names_by_id(std::vector<std::string> names) const {
  auto env = read();
  if (names.size() < 2) return names;
  auto id = [&](const std::string& name) {
    auto r = env->id_of(name);
    if (!r.ok()) fail_unexpected_error(r.error());
    return *r;
  };
  // Both names are looked up at each comparison, all under the one read guard taken at the start,
  // so ids cannot change mid-sort.
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    VarId ia = id(a);
    VarId ib = id(b);
    return ia < ib;
  });
  return names;
}

bool SharedEnvironment::equal_contents(const SharedEnvironment& right) const {
  // The same block always has equal contents, so the snapshot is skipped.
  if (same(right)) return true;
  // Snapshot the left side under its lock, then check it under the right
  // lock: never both locks at once, so the two may even be one environment.
  struct Item {
    std::string name;
    Vtype vtype;
    Bounds bounds;
  };
  std::vector<Item> left;
  {
    auto env = read();
    left.reserve(env->size());
    for (const auto& entry : env->variables()) {
      left.push_back({entry.value.name, entry.value.vtype, entry.value.bounds});
    }
  }
  auto env = right.read();
  for (const Item& item : left) {
    // Names are matched one way only; variables present only in `right` are never looked at.
    auto id = env->find_id(item.name);
    if (!id) return false;
    const VariableRecord& rec = env->record(*id);
    if (rec.vtype != item.vtype || !(rec.bounds == item.bounds)) return false;
  }
  return true;
}

}  // namespace ov
