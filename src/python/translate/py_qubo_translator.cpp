// The matrix is read in memory order as one run of doubles, so a
// column-major matrix is read as its transpose, which gives the same model.
// A contiguous, aligned float64 matrix is read where it lies; others are
// copied into such a run first (int64 elements converted).
#include "python/translate/py_qubo_translator.h"

#include <array>
#include <cstdint>
#include <span>

#include "python/binding/core_result.h"
#include "python/binding/members.h"
#include "python/binding/numpy_array.h"
#include "python/binding/py_enums.h"
#include "python/binding/union_param.h"
#include "python/expr/py_variable.h"
#include "python/model/py_model.h"
#include "python/model/py_model_specs.h"
#include "python/translate/py_qubo.h"

namespace ov::py {
namespace {

// `QuboType`: a two-dimensional float64 (`F64`) or int64 (`I64`) array.
struct QuboType {
  numpy::ArrayArg array;
  bool is_int = false;

  static PyResult<QuboType> from_py(PyObject* o) {
    static constexpr std::array<const char*, 2> kVariants{"F64", "I64"};
    return extract_union<QuboType>(
        o, "QuboType", kVariants,
        [](PyObject* x) -> PyResult<QuboType> {
          OV_PY_TRY(numpy::ArrayArg a, numpy::ArrayArg::check(x, numpy::Dtype::Float64, 2));
          return QuboType{std::move(a), false};
        },
        [](PyObject* x) -> PyResult<QuboType> {
          OV_PY_TRY(numpy::ArrayArg a, numpy::ArrayArg::check(x, numpy::Dtype::Int64, 2));
          return QuboType{std::move(a), true};
        });
  }
};

// The elements of the opened matrix in memory order.
std::vector<double> elements(const numpy::ArrayView& a, bool is_int) {
  if (!a.contiguous()) fail("failed to convert to slice: NotContiguousError");
  const std::size_t rows = a.rows(), cols = a.cols();
  std::vector<double> out;
  out.reserve(rows * cols);
  // A C-contiguous array walks rows, an F-contiguous one columns.
  constexpr std::ptrdiff_t kItem = 8;  // float64 and int64 alike
  const bool row_major = rows <= 1 || cols <= 1 ||
                         (a.strides[1] == kItem && a.strides[0] == static_cast<std::ptrdiff_t>(cols) * kItem);
  auto get = [&](std::size_t i, std::size_t j) {
    return is_int ? static_cast<double>(a.at<std::int64_t>(i, j)) : a.at<double>(i, j);
  };
  if (row_major) {
    for (std::size_t i = 0; i < rows; ++i)
      for (std::size_t j = 0; j < cols; ++j) out.push_back(get(i, j));
  } else {
    for (std::size_t j = 0; j < cols; ++j)
      for (std::size_t i = 0; i < rows; ++i) out.push_back(get(i, j));
  }
  return out;
}

PyResult<NewObject<PyModel>> qubo_to_ov(QuboType qubo, std::optional<double> offset,
                                        std::optional<std::vector<std::string>> variable_names,
                                        std::optional<std::string> name, std::optional<VtypeValue> vtype) {
  std::optional<Vtype> t;
  if (vtype) {
    t = vtype->vtype;
    OV_PY_CHECK(refuse_inverted_binary(*t));
  }
  OV_PY_TRY(numpy::ArrayView a, qubo.array.open());
  OV_PY_CHECK(raise_error(qubo::check_square(a.rows(), a.cols())));
  // No Python code runs while the model is built, so the array stays as it is.
  std::vector<double> copied;
  std::span<const double> values;
  if (!qubo.is_int && a.contiguous() && reinterpret_cast<std::uintptr_t>(a.data) % alignof(double) == 0) {
    values = {reinterpret_cast<const double*>(a.data), a.rows() * a.cols()};
  } else {
    copied = elements(a, qubo.is_int);
    values = copied;
  }
  OV_PY_TRY(Model m, raise_error(qubo::qubo_to_model(values, a.rows(), t, offset, std::move(variable_names),
                                                     std::move(name))));
  return NewObject<PyModel>{PyModel::share_model(std::move(m))};
}

// The model is read in place under its read lock: only core code runs until
// the lock is released (an error becomes a Python exception after that), so
// no Python code can change the model meanwhile.
PyResult<NewObject<PyQubo>> qubo_from_ov(ModelInPlace model) {
  Result<qubo::PackedQubo> result = [&] {
    auto guard = model.model.read();
    return qubo::model_to_packed_qubo(*guard);
  }();
  OV_PY_TRY(qubo::PackedQubo q, raise_error(std::move(result)));
  return NewObject<PyQubo>{std::move(q)};
}

constexpr const char* kToOvDoc =
    "A minimising model without constraints, in a new environment, one variable per row.\n\n"
    "The diagonal holds the linear coefficients and each pair of off-diagonal cells one quadratic\n"
    "coefficient: the objective is sum_i Q[i, i] x_i + sum_{i<j} (Q[i, j] + Q[j, i]) x_i x_j + offset.\n"
    "For binary variables (x_i * x_i = x_i) that is x^T Q x + offset. For spin variables it is\n"
    "not: the diagonal holds the linear (field) coefficients h_i, not coefficients of s_i * s_i.\n\n"
    "Parameters\n----------\nqubo : numpy.ndarray\n    The square matrix Q, of dtype float64 or int64.\n"
    "offset : float or None\n    The constant; 0 by default.\nvariable_names : sequence of str or None\n"
    "    The name of each row's variable; x_0, x_1, ... by default.\nname : str or None\n"
    "    The model's name; \"unnamed\" by default.\nvtype : PyVtype or None\n"
    "    The variables' type; binary by default.\n\n"
    "Returns\n-------\nPyModel\n\n"
    "Raises\n------\nPyVariableNamesError\n    If the number of names differs from the matrix's size.\n"
    "PyVariableExistsError\n    If a name is given twice.\n"
    "PyTranslationError\n    If the matrix is not square.\n"
    "PyUnsupportedOperationError\n    If `vtype` is `InvertedBinary`.";
constexpr const char* kFromOvDoc =
    "The QUBO of an unconstrained, minimising, linear or quadratic model over binary or spin variables.\n\n"
    "One row per variable of the model's environment, in creation order, unused ones included.\n"
    "The diagonal holds the linear coefficients, for spin variables too (their fields); each\n"
    "quadratic coefficient is split in halves over its two off-diagonal cells, so the matrix is\n"
    "symmetric. For binary variables the objective is x^T Q x + offset; for spin variables it is\n"
    "sum_i Q[i, i] s_i + sum_{i != j} Q[i, j] s_i s_j + offset.\n\n"
    "Returns\n-------\nPyQubo\n\n"
    "Raises\n------\nPyModelNotQuadraticError\n    If the objective has terms of more than two variables.\n"
    "PyModelNotUnconstrainedError\n    If the model has constraints.\nPyModelSenseNotMinimizeError\n"
    "    If the model maximises.\nPyModelVtypeError\n    If the variables are not all binary or all spin.";

using M = Members<PyQuboTranslator>;
const MemberDef kMembers[] = {
    M::static_method<"to_ov(qubo, offset, variable_names, name, vtype)", &qubo_to_ov>(kToOvDoc),
    M::static_method<"from_ov(model)", &qubo_from_ov>(kFromOvDoc),
};
const MemberBlock kBlock{kMembers, {}};

}  // namespace

OV_CLASS(PyQuboTranslator, kNotSubclassable, "Converts between models and QUBO matrices.", kBlock);

}  // namespace ov::py
