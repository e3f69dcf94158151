// The import reads its five arrays as contiguous runs. The arrays of each
// group must be equally long; a strided array is refused, but only where the
// import would read it: variables are created first, then the linear pair is
// read, then the quadratic triple, so each failure is reported in that order.
// The export fills its lists in place from the core's arrays.
#include "python/translate/py_bqm_translator.h"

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

// A one-dimensional array of `kDtype`, opened in the body.
template <numpy::Dtype kDtype, class T>
struct Array1D {
  numpy::ArrayArg array;

  static PyResult<Array1D> from_py(PyObject* o) {
    OV_PY_TRY(numpy::ArrayArg a, numpy::ArrayArg::check(o, kDtype, 1));
    return Array1D{std::move(a)};
  }
};

// The elements of an opened one-dimensional array.
template <class T>
std::vector<T> values_of(const numpy::ArrayView& a) {
  std::vector<T> out(a.rows());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = a.at<T>(i);
  return out;
}

using F64Array = Array1D<numpy::Dtype::Float64, double>;
using U64Array = Array1D<numpy::Dtype::UInt64, std::uint64_t>;

// A new list of the ints at `positions`, each below `ints.size()`. A position
// names one of n variables and recurs in up to n - 1 pairs, so each one's
// int is made once and shared by every entry that holds it, as Python shares
// its small ints.
PyResult<Ref> position_list(const std::vector<std::int32_t>& positions, const std::vector<Ref>& ints) {
  OV_PY_TRY(Ref list, checked_new(PyList_New(static_cast<Py_ssize_t>(positions.size()))));
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto p = static_cast<std::size_t>(positions[i]);
    if (p >= ints.size()) fail_index(ints.size(), p);
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), ints[p].copy().release());
  }
  return list;
}

// The model is read in place under its read lock, which is released before
// any Python object is made: only core code runs while it is held.
PyResult<Ref> bqm_from_ov(ModelInPlace model) {
  Result<bqm::Bqm> result = [&] {
    auto guard = model.model.read();
    return bqm::model_to_bqm(*guard);
  }();
  OV_PY_TRY(bqm::Bqm b, raise_error(std::move(result)));
  std::vector<Ref> ints;
  ints.reserve(b.names.size());
  for (std::size_t p = 0; p < b.names.size(); ++p) {
    OV_PY_TRY(Ref i, checked_new(PyLong_FromSize_t(p)));
    ints.push_back(std::move(i));
  }
  OV_PY_TRY(Ref offset, to_py(b.offset));
  OV_PY_TRY(Ref linear, to_py(std::move(b.linear)));
  OV_PY_TRY(Ref quadratic, to_py(std::move(b.quadratic)));
  OV_PY_TRY(Ref rows, position_list(b.rows, ints));
  OV_PY_TRY(Ref cols, position_list(b.cols, ints));
  OV_PY_TRY(Ref vtype, to_py(NewObject<PyVtype>{static_cast<std::uint8_t>(b.vtype)}));
  OV_PY_TRY(Ref names, to_py(std::move(b.names)));
  return checked_new(PyTuple_Pack(7, offset.get(), linear.get(), quadratic.get(), rows.get(), cols.get(),
                                  vtype.get(), names.get()));
}

PyResult<NewObject<PyModel>> bqm_to_ov(std::vector<std::string> vars, VtypeValue vtype, double offset,
                                       F64Array linears, U64Array linear_indices, F64Array quads,
                                       U64Array quads_rows, U64Array quads_cols, std::optional<std::string> name) {
  OV_PY_CHECK(refuse_inverted_binary(vtype.vtype));
  OV_PY_TRY(numpy::ArrayView lin_view, linears.array.open());
  OV_PY_TRY(numpy::ArrayView lin_idx_view, linear_indices.array.open());
  OV_PY_TRY(numpy::ArrayView q_view, quads.array.open());
  OV_PY_TRY(numpy::ArrayView rows_view, quads_rows.array.open());
  OV_PY_TRY(numpy::ArrayView cols_view, quads_cols.array.open());
  // Arrays of one group are read pairwise: an entry without its partner has
  // no meaning, so unequal lengths are refused rather than cut.
  const std::size_t n_lin = lin_view.rows(), n_lin_idx = lin_idx_view.rows();
  if (n_lin != n_lin_idx) {
    return PythonError::with_text(value_error, "linears and linear_indices must have the same length, got " +
                                                   std::to_string(n_lin) + " and " + std::to_string(n_lin_idx));
  }
  const std::size_t n_q = q_view.rows(), n_rows = rows_view.rows(), n_cols = cols_view.rows();
  if (n_q != n_rows || n_q != n_cols) {
    return PythonError::with_text(value_error, "quads, quads_rows and quads_cols must have the same length, got " +
                                                   std::to_string(n_q) + ", " + std::to_string(n_rows) + " and " +
                                                   std::to_string(n_cols));
  }
  const bool linear_ok = lin_idx_view.contiguous() && lin_view.contiguous();
  const bool quad_ok = linear_ok && q_view.contiguous() && rows_view.contiguous() && cols_view.contiguous();
  std::vector<double> lin, q;
  std::vector<std::uint64_t> lin_idx, rows, cols;
  if (linear_ok) {
    lin = values_of<double>(lin_view);
    lin_idx = values_of<std::uint64_t>(lin_idx_view);
  }
  if (quad_ok) {
    q = values_of<double>(q_view);
    rows = values_of<std::uint64_t>(rows_view);
    cols = values_of<std::uint64_t>(cols_view);
  }
  // With a strided array the import runs up to the group that holds it, so
  // that earlier failures still come first.
  OV_PY_TRY(Model m, raise_error(bqm::bqm_to_model(std::move(vars), vtype.vtype, offset, lin, lin_idx, q, rows,
                                                   cols, std::move(name))));
  if (!quad_ok) return numpy::not_contiguous();
  return NewObject<PyModel>{PyModel::share_model(std::move(m))};
}

constexpr const char* kToOvDoc =
    "A model from binary-quadratic-model arrays.\n\n"
    "Parameters\n----------\nvars : sequence of str\n    The variable names; positions index into it.\n"
    "vtype : PyVtype\n    The type of every variable.\noffset : float\n    The objective's constant.\n"
    "linears, linear_indices : numpy.ndarray\n"
    "    Linear biases (float64) and their variables' positions (uint64).\n"
    "quads, quads_rows, quads_cols : numpy.ndarray\n"
    "    Quadratic biases (float64) and the positions of their two variables (uint64).\n"
    "name : str or None\n    The model's name.\n\n"
    "Returns\n-------\nPyModel";
constexpr const char* kFromOvDoc =
    "The binary-quadratic-model arrays of a model, as Python lists: `to_ov` takes NumPy arrays\n"
    "instead (uint64 positions, and linear biases as an index and a bias array).\n\n"
    "Returns\n-------\ntuple\n"
    "    (offset, linear biases per variable, quadratic biases, their first and second variable\n"
    "    positions, vtype, variable names): a float, four lists, a `PyVtype` and a list. The\n"
    "    names are the variables the objective uses, in order of first use: those of linear\n"
    "    terms in creation order, then those only in quadratic terms; unused ones are left out.\n\n"
    "Raises\n------\nPyModelNotQuadraticError\n    If the objective has terms of more than two variables.\n"
    "PyModelNotUnconstrainedError\n    If the model has constraints.\nPyModelSenseNotMinimizeError\n"
    "    If the model maximises.\nPyModelVtypeError\n    If the variables are not all binary or all spin.";

using M = Members<PyBqmTranslator>;
const MemberDef kMembers[] = {
    M::static_method<"to_ov(vars, vtype, offset, linears, linear_indices, quads, quads_rows, quads_cols, name)",
                     &bqm_to_ov>(kToOvDoc),
    M::static_method<"from_ov(model)", &bqm_from_ov>(kFromOvDoc),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyBqmTranslator, kNotSubclassable,
         "Converts between models and binary-quadratic-model arrays.",
         kBlock);

}  // namespace ov::py
