// Adding, replacing and removing keyed constraints, the distinct-value lists
// and the two equalities. A generated key depends on the number of entries
// at the moment of adding, not on a counter, so after a removal it can name
// an entry still in use; that addition then fails as a duplicate.
#include "core/model/constraint_collection.h"

#include <algorithm>

namespace ov {

Result<std::string> ConstraintCollection::add_constraint(Constraint c, std::optional<std::string> name) {
  std::string key;
  if (name) {
    key = std::move(*name);
  } else if (c.auto_name()) {
    key = "c" + std::to_string(map_.size());
  } else {
    key = c.name();
  }
  const std::uint64_t h = map_.hash_of(std::string_view(key));
  return add_constraint_hashed(std::move(c), std::move(key), h);
}

Result<std::string> ConstraintCollection::add_constraint_hashed(Constraint c, std::string key, std::uint64_t h) {
  if (map_.index_of_hashed(std::string_view(key), h)) return Error(ErrorKind::DuplicateConstraintName, key);
  // A constraint's own name passed the name rule when it was given (every
  // way of naming one checks it), so only a different key is checked here.
  if (key != c.name()) OV_CHECK(Constraint::check_name(std::string_view(key)));
  c.set_name_unchecked(key);
  map_.push_hashed_unchecked(key, std::move(c), h);
  return key;
}

Result<std::vector<std::string>> ConstraintCollection::add_constraints(ConstraintCollection other,
                                                                     std::optional<std::string> prefix) {
  std::vector<std::string> keys;
  keys.reserve(other.size());
  map_.reserve(map_.size() + other.size());
  for (std::size_t i = 0; i < other.map_.size(); ++i) {
    Entry& e = other.map_.at_index(i);
    std::string name = prefix ? *prefix + e.key : std::move(e.key);
    OV_TRY(std::string key, add_constraint(std::move(e.value), std::move(name)));
    keys.push_back(std::move(key));
  }
  return keys;
}

Status ConstraintCollection::set_constraint(std::string_view key, Constraint c) {
  Constraint* slot = map_.find(key);
  if (slot == nullptr) return Error(ErrorKind::NoConstraintForKey, std::string(key));
  *slot = std::move(c);
  return ok_status();
}

Status ConstraintCollection::remove(std::string_view key) {
  if (!map_.erase(key)) return Error(ErrorKind::NoConstraintForKey, std::string(key));
  return ok_status();
}

Result<const Constraint*> ConstraintCollection::get(std::string_view key) const {
  const Constraint* c = map_.find(key);
  if (c == nullptr) return Error(ErrorKind::NoConstraintForKey, std::string(key));
  return c;
}

std::vector<Variable> ConstraintCollection::unique_variables() const {
  std::vector<Variable> out;
  std::vector<bool> seen;
  for (const auto& e : map_) {
    for (Variable& v : e.value.lhs().variables()) {
      const VarId id = v.id();
      if (id >= seen.size()) seen.resize(static_cast<std::size_t>(id) + 1, false);
      if (seen[id]) continue;
      seen[id] = true;
      out.push_back(std::move(v));
    }
  }
  return out;
}

std::vector<Comparator> ConstraintCollection::unique_comparators() const {
  std::vector<Comparator> out;
  for (const auto& e : map_) {
    const Comparator c = e.value.comparator();
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

bool ConstraintCollection::eq(const ConstraintCollection& a, const ConstraintCollection& b) {
  for (const auto& e : a.map_) {
    const Constraint* other = b.map_.find(e.key);
    if (other == nullptr || !Constraint::eq(e.value, *other)) return false;
  }
  return true;
}

bool ConstraintCollection::equal_contents(const ConstraintCollection& a, const ConstraintCollection& b) {
  if (a.size() != b.size()) return false;
  for (const auto& e : a.map_) {
    const Constraint* other = b.map_.find(e.key);
    if (other == nullptr || !Constraint::equal_contents(e.value, *other)) return false;
  }
  return true;
}

ConstraintCollection ConstraintCollection::clone_with_environment(const SharedEnvironment& env) const {
  ConstraintCollection out;
  out.map_.reserve(map_.size());
  for (const auto& e : map_) out.map_.push_unchecked(e.key, e.value.clone_with_environment(env));
  return out;
}

}  // namespace ov
