// The import reads its five arrays as contiguous runs. The arrays of each
// group must be equally long; a strided array is refused, but only where the
// import would read it: variables are created first, then the linear pair is
// read, then the quadratic triple, so each failure is reported in that order.
#include "python/translate/py_bqm_translator.h"

#include <tuple>

#include "python/binding/core_result.h"
#include "python/binding/members.h"
#include "python/binding/numpy_array.h"
#include "python/binding/py_enums.h"
#include "python/expr/py_variable.h"
#include "python/model/py_model.h"
#include "python/model/py_model_specs.h"
#include "translate/model/qubo/qubo.h"

namespace ov::py {
namespace {

// A one-dimensional array of `kDtype`; its elements copied when contiguous.
template <numpy::Dtype kDtype, class T>
struct Array1D {
  numpy::ArrayView array;

  static PyResult<Array1D> from_py(PyObject* o) {
    OV_PY_TRY(numpy::ArrayView a, numpy::view(o, kDtype, 1));
    return Array1D{std::move(a)};
  }
  bool contiguous() const { return array.contiguous(); }
  std::vector<T> values() const {
    std::vector<T> out(array.rows());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = array.at<T>(i);
    return out;
  }
};

using F64Array = Array1D<numpy::Dtype::Float64, double>;
using U64Array = Array1D<numpy::Dtype::UInt64, std::uint64_t>;

using BqmTuple = std::tuple<double, std::vector<double>, std::vector<double>, std::vector<std::int32_t>,
                            std::vector<std::int32_t>, NewObject<PyVtype>, std::vector<std::string>>;

PyResult<BqmTuple> bqm_from_ov(ModelHandles model) {
  auto guard = model.model.read();
  OV_PY_TRY(bqm::Bqm b, raise_error(bqm::model_to_bqm(*guard)));
  return BqmTuple{b.offset,
                  std::move(b.linear),
                  std::move(b.quadratic),
                  std::move(b.rows),
                  std::move(b.cols),
                  NewObject<PyVtype>{static_cast<std::uint8_t>(b.vtype)},
                  std::move(b.names)};
}

PyResult<NewObject<PyModel>> bqm_to_ov(std::vector<std::string> vars, VtypeValue vtype, double offset,
                                       F64Array linears, U64Array linear_indices, F64Array quads,
                                       U64Array quads_rows, U64Array quads_cols, std::optional<std::string> name) {
  OV_PY_CHECK(refuse_inverted_binary(vtype.vtype));
  // Arrays of one group are read pairwise: an entry without its partner has
  // no meaning, so unequal lengths are refused rather than cut.
  const std::size_t n_lin = linears.array.rows(), n_lin_idx = linear_indices.array.rows();
  if (n_lin != n_lin_idx) {
    return PythonError::with_text(value_error, "linears and linear_indices must have the same length, got " +
                                                   std::to_string(n_lin) + " and " + std::to_string(n_lin_idx));
  }
  const std::size_t n_q = quads.array.rows(), n_rows = quads_rows.array.rows(), n_cols = quads_cols.array.rows();
  if (n_q != n_rows || n_q != n_cols) {
    return PythonError::with_text(value_error, "quads, quads_rows and quads_cols must have the same length, got " +
                                                   std::to_string(n_q) + ", " + std::to_string(n_rows) + " and " +
                                                   std::to_string(n_cols));
  }
  const bool linear_ok = linear_indices.contiguous() && linears.contiguous();
  const bool quad_ok = linear_ok && quads.contiguous() && quads_rows.contiguous() && quads_cols.contiguous();
  std::vector<double> lin, q;
  std::vector<std::uint64_t> lin_idx, rows, cols;
  if (linear_ok) {
    lin = linears.values();
    lin_idx = linear_indices.values();
  }
  if (quad_ok) {
    q = quads.values();
    rows = quads_rows.values();
    cols = quads_cols.values();
  }
  // With a strided array the import runs up to the group that holds it, so
  // that earlier failures still come first.
  OV_PY_TRY(Model m, raise_error(bqm::bqm_to_model(std::move(vars), vtype.vtype, offset, lin, lin_idx, q, rows,
                                                   cols, std::move(name))));
  if (!quad_ok) return numpy::not_contiguous();
  return NewObject<PyModel>{PyModel::share_model(std::move(m))};
}

using M = Members<PyBqmTranslator>;
const MemberDef kMembers[] = {
    M::static_method<"to_ov(vars, vtype, offset, linears, linear_indices, quads, quads_rows, quads_cols, name)",
                     &bqm_to_ov>(),
    M::static_method<"from_ov(model)", &bqm_from_ov>(),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyBqmTranslator, kNotSubclassable, kBlock);

}  // namespace ov::py
