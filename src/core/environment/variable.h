// A variable as the rest of the system names it: a handle to its environment
// and its id, nothing else. Name, type and bounds are read from the
// environment at each access, so a removed variable fails every read with
// `VariableNotExisting` while the handle itself stays valid.
#pragma once

#include <cstdint>
#include <string>

#include "core/environment/shared_environment.h"

namespace ov {

class Variable {
 public:
  Variable(SharedEnvironment env, VarId id) : env_(std::move(env)), id_(id) {}

  const SharedEnvironment& env() const { return env_; }
  VarId id() const { return id_; }

  Status ensure_exists() const;
  Result<std::string> name() const;
  Result<Vtype> vtype() const;
  Result<Bounds> bounds() const;
  Result<VariableRecord> record() const;
  // SipHash-1-3 (zero key) of the name's bytes and one 0xFF byte: the same
  // for equal names in every environment and every run.
  Result<std::uint64_t> hash() const;

  // "Var(id=…, env_id=…)"; never looks the variable up.
  void write_debug(std::string& out) const;
  std::string debug() const;
  // "Var(name)", or "<deleted>" when the name cannot be read.
  void write_display(std::string& out) const;
  std::string display() const;

  // Same id, and the left environment's contents found in the right one.
  // Handles to one environment are equal without comparing contents.
  static bool is_equal(const Variable& x, const Variable& y);

 private:
  SharedEnvironment env_;
  VarId id_;
};

std::uint64_t hash_variable_name(std::string_view name);

}  // namespace ov
