// Writes the blobs that check_blobs.py reads with an independent Protocol
// Buffers implementation: one line per blob, its name and its bytes in hex.
// The objects built here and the field values check_blobs.py expects are
// kept in step by hand.
#include <cstdio>
#include <string>

#include "core/environment/shared_environment.h"
#include "core/environment/variable.h"
#include "core/expression/expression.h"
#include "core/model/model.h"
#include "core/solution/solution.h"
#include "serializer/versionize.h"

namespace ov {
namespace {

// Prints the name, a space, then each byte as two lowercase hex digits, then a newline; reading
// bytes as unsigned char keeps values above 0x7f from being sign-extended.
void emit(const char* name, const std::string& blob) {
  std::printf("%s ", name);
  for (unsigned char c : blob) std::printf("%02x", c);
  std::printf("\n");
}

int run() {
  SharedEnvironment env = SharedEnvironment::new_empty();
  // expect() unwraps each result; the trailing comments give the ids the variables take in order
  // of creation.
  Variable x = env.add_variable("x", Vtype::Binary, std::nullopt).expect();          // 0
  Variable gone = env.add_variable("gone", Vtype::Binary, std::nullopt).expect();    // 1
  Variable y = env.add_variable("y", Vtype::Integer, BoundsRequest{Bound::unbounded(), Bound::value(5)})
                   .expect();                                                         // 2
  Variable z = env.add_variable("z", Vtype::Real, BoundsRequest{Bound::value(-1.5), Bound::value(2.5)})
                   .expect();                                                         // 3
  Variable s = env.add_variable("s", Vtype::Spin, std::nullopt).expect();            // 4
  // Inverting x creates a new variable, id 5, after s.
  Variable nx = x.invert().expect();                                                  // 5
  // Removing gone after the others exist leaves a gap at id 1 in the encoded environment.
  env.remove_variable(gone);
  // Every blob in this run is written uncompressed, with no version given.
  emit("environment", serialize::encode_environment(env, false, std::nullopt).expect());

  // 1.5 + 3·~x + 2·z + 4·x·y − 0.5·y·s + 7·x·y·z
  Expression e = nx.mul_scalar(3).expect();
  e.add_assign_scalar(1.5);
  e.add_assign(z.mul_scalar(2).expect()).expect();
  e.add_assign(x.mul_var(y).expect().mul_scalar(4)).expect();
  e.add_assign(y.mul_var(s).expect().mul_scalar(-0.5)).expect();
  e.add_assign(x.mul_var(y).expect().mul_var(z).expect().mul_scalar(7)).expect();
  emit("expression", serialize::encode_expression(e, false, std::nullopt).expect());

  Solution sol(Sense::Max);
  sol.add_binary_column("b", std::vector<double>{1, 0, 1}).expect();
  sol.add_spin_column("s", std::vector<double>{-1, 1, 1}).expect();
  sol.add_integer_column("i", std::vector<double>{-7, 0, 300}).expect();
  sol.add_real_column("r", {0.25, -1.0, 2.5});
  // counts, obj_values and raw_energies hold three values each, one per sample, to match the
  // three-entry columns above.
  sol.counts = {1, 2, 3};
  sol.obj_values = std::vector<double>{1.0, 2.0, 3.0};
  sol.raw_energies = std::vector<double>{-1.0, -2.0, -3.0};
  sol.constraints.insert("c0", {true, false, true});
  sol.timing = Timing{{1700000000, 500000000}, {1700000002, 0}, 0.125};
  emit("solution", serialize::encode_solution(sol, false, std::nullopt).expect());

  // x + 2·y <= 3 named cap, then 2·s >= -1 under key "spin" named "other".
  Model model = Model::with_environment(std::string("corpus"), Sense::Max, env);
  model.set_objective(e);
  Expression lhs1 = x.add_var(y).expect();
  // This is x + y plus another y, so lhs1 holds y with coefficient 2, as the comment above states.
  lhs1.add_assign(y.mul_scalar(1).expect()).expect();
  model.constraints().add_constraint(Constraint::make(lhs1, Comparator::Le, "cap", 3.0).expect()).expect();
  model.constraints().add_constraint(Constraint::make(s.mul_scalar(2).expect(), Comparator::Ge, "spin", -1.0).expect())
      .expect();
  // Replacing the constraint under key "spin" with one named "other" makes the collection hold a
  // key that differs from its constraint's name.
  model.constraints().set_constraint("spin", Constraint::make(s.mul_scalar(2).expect(), Comparator::Ge, "other", -1.0)
                                                 .expect())
      .expect();
  emit("collection", serialize::encode_constraint_collection(model.constraints(), false, std::nullopt).expect());
  // The model carries the shared environment, objective e and the two constraints, so its blob
  // contains the pieces emitted separately above.
  emit("model", serialize::encode_model(model, false, std::nullopt).expect());
  return 0;
}

}  // namespace
}  // namespace ov

// The process exits with run's result, which is zero once every blob has been printed.
int main() { return ov::run(); }
