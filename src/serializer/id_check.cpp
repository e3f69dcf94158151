// The check of decoded ids against the environment they are bound to.
#include "serializer/id_check.h"

#include <string>

#include "core/expression/term_ids.h"
#include "serializer/wire/wire.h"

namespace ov::serializer_detail {

Status check_ids_held(const Expression& e, const Environment& env, std::string_view what) {
  return check_ids_held(e, highest_term_id(e), env, what);
}

Status check_ids_held(const Expression& e, std::optional<VarId> highest, const Environment& env,
                      std::string_view what) {
  // An environment without holes in its ids holds every id below its next
  // one, so the highest id of the terms settles it; otherwise every id is
  // looked up.
  if (env.size() == env.next_id() && (!highest || *highest < env.next_id())) return ok_status();
  Status held = e.check_variables_exist_in(env);
  if (held.ok()) return ok_status();
  return wire::decoding_error("the " + std::string(what) + " uses variable id " + held.error().payload() +
                              ", which the environment does not hold");
}

Status check_ids_held(const ConstraintCollection& collection, const Environment& env) {
  for (const auto& entry : collection) {
    OV_CHECK(check_ids_held(entry.value.lhs(), env, "constraint '" + entry.key + "'"));
  }
  return ok_status();
}

Status check_ids_held(const Model& model, std::optional<VarId> objective_highest) {
  auto env = model.environment().read();
  OV_CHECK(check_ids_held(model.objective(), objective_highest, *env, "objective"));
  return check_ids_held(model.constraints(), *env);
}

}  // namespace ov::serializer_detail
