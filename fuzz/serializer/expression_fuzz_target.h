// The body of both expression targets: the decoding of one layout, into an
// environment of eight variables, which refuses ids the environment lacks;
// every expression it accepts is written (in layout 0) and read again to the
// same terms.
#pragma once

#include "core/environment/shared_environment.h"
#include "fuzz_support.h"
#include "serializer/versionize.h"
#include "serializer/versions/v0/expression.h"

namespace ov::fuzz {

inline const SharedEnvironment& eight_variables() {
  static const SharedEnvironment env = [] {
    SharedEnvironment e = SharedEnvironment::new_empty();
    for (const char* n : {"a", "b", "c", "d", "e", "f", "g", "h"}) (void)e.add_variable(n, Vtype::Real, std::nullopt).expect();
    return e;
  }();
  return env;
}

template <class Read>
void expression_target(std::string_view in, Read&& read) {
  const SharedEnvironment& env = eight_variables();
  run_reader([&] { return read(in, env); },
             [&](const Expression& e) {
               std::string bytes = SerExpression::encode_nested(e);
               Expression again = must_read(SerExpression::decode_v0(bytes, env), "expression does not read back");
               if (!same_terms(e, again)) finding("expression reads back different");
             });
}

}  // namespace ov::fuzz
