// Inversion of a binary variable: `~x` is the inverted-binary partner named
// "~" and x's name, created in the environment on first use and linked both
// ways, so later inversions return it and `~~x` is x. Each step takes the
// environment's lock on its own; only the creation takes the write lock.
#include "core/environment/variable.h"

namespace ov {

Result<Variable> Variable::invert() const {
  OV_CHECK(ensure_exists());
  Vtype t = env_.read()->record(id_).vtype;
  switch (t) {
    case Vtype::Binary: {
      if (auto partner = env_.read()->record(id_).inverse) return Variable(env_, *partner);
      auto env = env_.write();
      // Checked again under the write lock: two first inversions at once end
      // with one partner and both succeed.
      if (auto partner = env->record(id_).inverse) return Variable(env_, *partner);
      OV_TRY(VarId partner, env->insert_inverse(id_));
      return Variable(env_, partner);
    }
    case Vtype::InvertedBinary: {
      auto partner = env_.read()->record(id_).inverse;
      if (!partner) fail_missing_value();
      return Variable(env_, *partner);
    }
    case Vtype::Spin:
    case Vtype::Integer:
    case Vtype::Real:
      break;
  }
  return Error(ErrorKind::UnsupportedOperation, "not");
}

}  // namespace ov
