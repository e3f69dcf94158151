// Adding, replacing and removing keyed constraints, the distinct-value lists
// and the two equalities. A generated key depends on the number of entries
// at the moment of adding, not on a counter, so after a removal it can name
// an entry still in use; that addition then fails as a duplicate.
#include "core/model/constraint_collection.h"

#include <algorithm>
#include <utility>

namespace ov {

ConstraintCollection::ConstraintCollection(const ConstraintCollection& other)
    : constraints_(other.live().begin(), other.live().end()), index_(other.index_) {
  if (!other.other_keys_.empty()) {
    other_keys_.assign(other.other_keys_.begin() + static_cast<std::ptrdiff_t>(other.head_),
                       other.other_keys_.end());
  }
  index_.shift_down(other.head_);
}

ConstraintCollection& ConstraintCollection::operator=(const ConstraintCollection& other) {
  if (this != &other) *this = ConstraintCollection(other);
  return *this;
}

ConstraintCollection::ConstraintCollection(ConstraintCollection&& other) noexcept
    : constraints_(std::move(other.constraints_)),
      other_keys_(std::move(other.other_keys_)),
      index_(std::move(other.index_)),
      head_(std::exchange(other.head_, 0)) {
  other.constraints_.clear();
  other.other_keys_.clear();
}

ConstraintCollection& ConstraintCollection::operator=(ConstraintCollection&& other) noexcept {
  if (this != &other) {
    constraints_ = std::move(other.constraints_);
    other_keys_ = std::move(other.other_keys_);
    index_ = std::move(other.index_);
    head_ = std::exchange(other.head_, 0);
    other.constraints_.clear();
    other.other_keys_.clear();
  }
  return *this;
}

void ConstraintCollection::drop_head() {
  const auto n = static_cast<std::ptrdiff_t>(head_);
  constraints_.erase(constraints_.begin(), constraints_.begin() + n);
  if (!other_keys_.empty()) other_keys_.erase(other_keys_.begin(), other_keys_.begin() + n);
  index_.shift_down(head_);
  head_ = 0;
}

Result<std::string> ConstraintCollection::add_constraint(Constraint c, std::optional<std::string> name) {
  std::string key;
  if (name) {
    key = std::move(*name);
  } else if (c.auto_name()) {
    key = "c" + std::to_string(size());
  } else {
    key = c.name();
  }
  const std::uint64_t h = index_.hash_of(std::string_view(key));
  return add_constraint_hashed(std::move(c), std::move(key), h);
}

Result<std::string> ConstraintCollection::add_constraint_hashed(Constraint&& c, std::string key, std::uint64_t h) {
  if (position_of(std::string_view(key), h)) return Error(ErrorKind::DuplicateConstraintName, key);
  // A constraint's own name passed the name rule when it was given (every
  // way of naming one checks it), so only a different key is checked here.
  if (key != c.name()) {
    OV_CHECK(Constraint::check_name(std::string_view(key)));
    c.set_name_unchecked(key);
  } else if (c.auto_name()) {
    c.set_name_unchecked(key);  // named like its key now, no longer generated
  }
  push(h, std::move(c));
  return key;
}

Status ConstraintCollection::emplace_named_hashed(Expression&& lhs, Comparator comparator, std::string_view name,
                                                 double rhs, std::uint64_t h) {
  OV_CHECK(Constraint::check_name(name));
  if (position_of(name, h)) return Error(ErrorKind::DuplicateConstraintName, std::string(name));
  const double moved = Constraint::move_constant(lhs, rhs);
  push(h, Constraint::InPlace{}, std::move(lhs), moved, comparator, std::string(name));
  return ok_status();
}

Result<std::vector<std::string>> ConstraintCollection::add_constraints(ConstraintCollection other,
                                                                     std::optional<std::string> prefix) {
  std::vector<std::string> keys;
  keys.reserve(other.size());
  reserve(size() + other.size());
  for (std::size_t i = other.head_; i < other.constraints_.size(); ++i) {
    std::string name = prefix ? *prefix + other.key_at(i) : other.key_at(i);
    OV_TRY(std::string key, add_constraint(std::move(other.constraints_[i]), std::move(name)));
    keys.push_back(std::move(key));
  }
  return keys;
}

Status ConstraintCollection::set_constraint(std::string_view key, Constraint c) {
  auto p = position_of(key, index_.hash_of(key));
  if (!p) return Error(ErrorKind::NoConstraintForKey, std::string(key));
  // The key outlives the constraint it was read from.
  if (c.name() != key) {
    if (other_keys_.empty()) other_keys_.resize(constraints_.size());
    if (!other_keys_[*p]) other_keys_[*p].emplace(key);
  } else if (!other_keys_.empty()) {
    other_keys_[*p].reset();
  }
  constraints_[*p] = std::move(c);
  return ok_status();
}

Status ConstraintCollection::remove(std::string_view key) {
  const std::uint64_t h = index_.hash_of(key);
  auto p = position_of(key, h);
  if (!p) return Error(ErrorKind::NoConstraintForKey, std::string(key));
  if (*p == head_ || *p + 1 == constraints_.size()) {
    // At either end: nothing moves.
    index_.erase(h, *p, key_reader());
    if (*p + 1 == constraints_.size()) {
      constraints_.pop_back();
      if (!other_keys_.empty()) other_keys_.pop_back();
    } else {
      { [[maybe_unused]] Constraint dropped = std::move(constraints_[*p]); }
      if (!other_keys_.empty()) other_keys_[*p].reset();
      ++head_;
    }
    if (head_ > size()) drop_head();
    return ok_status();
  }
  index_.erase_shifting(h, *p, constraints_.size(), key_reader());
  constraints_.erase(constraints_.begin() + static_cast<std::ptrdiff_t>(*p));
  if (!other_keys_.empty()) other_keys_.erase(other_keys_.begin() + static_cast<std::ptrdiff_t>(*p));
  return ok_status();
}

Result<const Constraint*> ConstraintCollection::get(std::string_view key) const {
  const Constraint* c = find(key);
  if (c == nullptr) return Error(ErrorKind::NoConstraintForKey, std::string(key));
  return c;
}

std::vector<Variable> ConstraintCollection::unique_variables() const {
  std::vector<Variable> out;
  std::vector<bool> seen;
  for (const Constraint& c : live()) {
    for (Variable& v : c.lhs().variables()) {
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
  for (const Constraint& e : live()) {
    const Comparator c = e.comparator();
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

bool ConstraintCollection::eq(const ConstraintCollection& a, const ConstraintCollection& b) {
  for (const Entry e : a) {
    const Constraint* other = b.find(e.key);
    if (other == nullptr || !Constraint::eq(e.value, *other)) return false;
  }
  return true;
}

bool ConstraintCollection::equal_contents(const ConstraintCollection& a, const ConstraintCollection& b) {
  if (a.size() != b.size()) return false;
  // The constraints of a side mostly share one environment, or a few: the
  // last few pairs of environments compared are remembered, so that a pair
  // is compared once, not once per constraint, and the comparison costs the
  // size of the collections rather than their product with the number of
  // variables. Pairs past the few are compared each time they come. No
  // bench compares collections; not tuned.
  constexpr std::size_t kRemembered = 8;
  std::vector<std::pair<const SharedEnvironment*, const SharedEnvironment*>> compared;
  for (const Entry e : a) {
    const Constraint* other = b.find(e.key);
    if (other == nullptr) return false;
    const SharedEnvironment& env_a = e.value.lhs().env();
    const SharedEnvironment& env_b = other->lhs().env();
    const bool known = std::any_of(compared.begin(), compared.end(), [&](const auto& pair) {
      return env_a.same(*pair.first) && env_b.same(*pair.second);
    });
    if (!known) {
      if (!env_a.equal_contents(env_b)) return false;
      if (compared.size() == kRemembered) compared.erase(compared.begin());
      compared.emplace_back(&env_a, &env_b);
    }
    if (!Constraint::equal_terms_by_name(e.value, *other)) return false;
  }
  return true;
}

ConstraintCollection ConstraintCollection::clone_with_environment(const SharedEnvironment& env) const {
  ConstraintCollection out;
  out.reserve(size());
  if (!other_keys_.empty()) {
    out.other_keys_.assign(other_keys_.begin() + static_cast<std::ptrdiff_t>(head_), other_keys_.end());
  }
  for (std::size_t i = 0; i < size(); ++i) {
    out.constraints_.push_back(constraints_[head_ + i].clone_with_environment(env));
    const std::string& key = out.key_at(i);
    out.index_.insert(out.index_.hash_of(key), i, out.key_reader());
  }
  return out;
}

}  // namespace ov
