// The handle through which everything reaches an environment: shared ownership
// of one `Environment` behind its reader-writer lock. Each operation takes the
// lock for one environment operation and gives it back; none holds two
// environment locks at once. Two handles name the same environment exactly
// when their environment ids are equal; a deep copy gets a new id.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/environment.h"
#include "core/util/shared.h"

namespace ov {

class Variable;

class SharedEnvironment {
 public:
  explicit SharedEnvironment(Environment env) : shared_(Shared<Environment>::make(std::move(env))) {}
  static SharedEnvironment new_empty() { return SharedEnvironment(Environment()); }

  SharedEnvironment deep_clone() const;

  // The id never changes during the environment's life, so it is read
  // without the lock.
  std::uint64_t id() const { return shared_.unlocked().id(); }
  // Same block: the same environment without looking at contents.
  bool same(const SharedEnvironment& o) const { return shared_.same(o.shared_); }
  bool same_env(const SharedEnvironment& o) const { return same(o) || id() == o.id(); }

  std::size_t num_variables() const;
  // One handle per variable, in insertion order.
  std::vector<Variable> variables() const;
  Result<Variable> add_variable(std::string_view name, Vtype vtype,
                                const std::optional<BoundsRequest>& bounds) const;
  Result<Variable> add_variable_with_fallback(
      std::string_view name, Vtype vtype, const std::optional<BoundsRequest>& bounds,
      std::optional<std::span<const std::uint64_t>> numbers = {}) const;
  Result<Variable> get_variable(std::string_view name) const;
  Result<Vtype> vtype_of(std::string_view name) const;
  bool contains(std::string_view name) const;
  // Uses only the variable's id; the caller passes a variable of this environment.
  void remove_variable(const Variable& v) const;
  // Many variables of this environment under one write lock, in one pass.
  void remove_variables(std::span<const VarId> ids) const;

  // Stable sort by variable id, looking ids up at each comparison. A name
  // that is not registered is an internal failure (when there are two or more).
  std::vector<std::string> sort_names_by_id(std::vector<std::string> names) const;

  // One-sided: every variable of this environment has a variable of the same
  // name in `right` with the same type and equal bounds. Ids are ignored.
  bool equal_contents(const SharedEnvironment& right) const;

  ReadGuard<Environment> read() const { return shared_.read(); }
  WriteGuard<Environment> write() const { return shared_.write(); }
  bool locked_by_this_thread() const { return shared_.locked_by_this_thread(); }
  std::size_t use_count() const { return shared_.use_count(); }

  // Up to `n` handles to this environment counted in one step (see
  // `Shared::Batch`), for a reader that gives each of many expressions one.
  class HandleBatch {
   public:
    HandleBatch(const SharedEnvironment& env, std::size_t n) : batch_(env.shared_, n) {}
    std::size_t left() const { return batch_.left(); }
    SharedEnvironment take() { return SharedEnvironment(batch_.take()); }

   private:
    Shared<Environment>::Batch batch_;
  };

 private:
  explicit SharedEnvironment(Shared<Environment> shared) : shared_(std::move(shared)) {}

  Shared<Environment> shared_;
};

}  // namespace ov
