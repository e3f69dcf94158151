/*
 * Reads a variable's fields by looking its id up in the environment at each call, so every
 * accessor fails the same way once the record is gone. Hashing, display and equality build on
 * those reads, while the debug text uses only the handle's own ids.
 */
#include "core/environment/variable.h"

#include "core/util/siphash.h"

namespace ov {

Status Variable::ensure_exists() const {
  // Only the lookup's outcome matters here; the record it finds is discarded.
  OV_CHECK(env_.read()->get(id_));
  return ok_status();
}

Result<std::string> Variable::name() const {
  OV_TRY(const VariableRecord* rec, env_.read()->get(id_));
  return rec->name;
}

Result<Vtype> Variable::vtype() const {
  OV_TRY(const VariableRecord* rec, env_.read()->get(id_));
  return rec->vtype;
}

Result<Bounds> Variable::bounds() const {
  OV_TRY(const VariableRecord* rec, env_.read()->get(id_));
  return rec->bounds;
}

Result<VariableRecord> Variable::record() const {
  OV_TRY(const VariableRecord* rec, env_.read()->get(id_));
  // The record is copied out, so the result outlives the read guard taken on this line.
  return *rec;
}

std::uint64_t hash_variable_name(std::string_view name) {
  SipHasher13 h(0, 0);
  h.write(name);
  h.write_u8(0xFF);
  return h.finish();
}

Result<std::uint64_t> Variable::hash() const {
  OV_TRY(std::string n, name());
  return hash_variable_name(n);
}

void Variable::write_debug(std::string& out) const {
  out += "Var(id=";
  out += std::to_string(id_);
  out += ", env_id=";
  out += std::to_string(env_.id());
  out += ')';
}

std::string Variable::debug() const {
  std::string out;
  write_debug(out);
  return out;
}

void Variable::write_display(std::string& out) const {
  auto n = name();
  if (!n.ok()) {
    out += "<deleted>";
    return;
  }
  out += "Var(";
  out += *n;
  out += ')';
}

std::string Variable::display() const {
  std::string out;
  write_display(out);
  return out;
}

bool Variable::is_equal(const Variable& x, const Variable& y) {
  // Ids are compared first, so handles with different ids never take the environments' locks or
  // compare their contents.
  if (x.id_ != y.id_) return false;
  return x.env_.equal_contents(y.env_);
}

}  // namespace ov
