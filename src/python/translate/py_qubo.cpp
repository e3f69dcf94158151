/*
 * Exposes a `PyQubo` value to Python as five properties, each with a getter only: each getter
 * reads one field of the stored packed QUBO and builds a new Python object from it. The member
 * table binds the getters by name into the class, which is registered as not subclassable.
 */
#include "python/translate/py_qubo.h"

#include "python/binding/members.h"
#include "python/binding/numpy_array.h"
#include "python/binding/py_enums.h"

namespace ov::py {
namespace {

// The object keeps the matrix as its upper triangle; each read writes the
// full matrix straight into a new array.
PyResult<Ref> qubo_matrix(const SelfRef<PyQubo>& self) {
  double* data = nullptr;
  // The array comes back with its cells unset and `data` pointing at them, so `unpack` must fill
  // all n × n entries from the upper triangle.
  OV_PY_TRY(Ref a, numpy::new_f64_2d_unset(self->n, self->n, data));
  qubo::unpack(self->upper, self->n, data);
  return a;
}
std::vector<std::string> qubo_variable_names(const SelfRef<PyQubo>& self) { return self->variable_names; }
std::string qubo_name(const SelfRef<PyQubo>& self) { return self->name; }
double qubo_offset(const SelfRef<PyQubo>& self) { return self->offset; }
NewObject<PyVtype> qubo_vtype(const SelfRef<PyQubo>& self) {
  // The variable type is passed as its underlying byte.
  return NewObject<PyVtype>{static_cast<std::uint8_t>(self->vtype)};
}

using M = Members<PyQubo>;
const MemberDef kMembers[] = {
    M::getter<"matrix", &qubo_matrix>("The QUBO matrix, a new two-dimensional float64 array."),
    M::getter<"variable_names", &qubo_variable_names>("The name of each row's variable."),
    M::getter<"name", &qubo_name>("The model's name."),
    M::getter<"offset", &qubo_offset>("The objective's constant."),
    M::getter<"vtype", &qubo_vtype>("The variables' type: binary or spin."),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyQubo, kNotSubclassable,
         "A QUBO matrix with its offset, variable names, model name and variable type.",
         kBlock);

}  // namespace ov::py
