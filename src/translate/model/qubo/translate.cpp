// Dense QUBO matrix to model: one variable per row, then the objective built
// from the matrix in one pass (pairs summed over both triangles).
#include <string>

#include "translate/model/qubo/qubo.h"
#include "translate/model/text_reader.h"

namespace ov::qubo {

Status check_square(std::size_t rows, std::size_t cols) {
  if (rows == cols) return ok_status();
  return translate::translation_error(
      {"QUBO matrix must be square: the array has ", std::to_string(rows), " rows and ", std::to_string(cols), " columns"});
}

Result<Model> qubo_to_model(std::span<const double> values, std::size_t n, std::optional<Vtype> vtype,
                            std::optional<double> offset, std::optional<std::vector<std::string>> names,
                            std::optional<std::string> name) {
  // A matrix that is not n x n would leave cells unread or read past the end.
  if (n != 0 && (values.size() / n != n || values.size() % n != 0)) {
    const std::string side = std::to_string(n);
    return translate::translation_error(
        {"QUBO matrix must be square: ", std::to_string(values.size()), " values do not form a ", side, " x ", side, " matrix"});
  }
  if (n == 0 && !values.empty()) {
    return translate::translation_error(
        {"QUBO matrix must be square: ", std::to_string(values.size()), " values do not form a 0 x 0 matrix"});
  }
  Model model = Model::make(std::move(name), Sense::Min);
  const Vtype type = vtype.value_or(Vtype::Binary);
  if (names && names->size() != n) {
    return Error(ErrorKind::VariableNames, "number of variable names does not match number of variables: is " +
                                               std::to_string(names->size()) + ", expected " + std::to_string(n));
  }
  {
    auto env = model.environment().write();
    env->reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string generated = names ? std::string() : "x_" + std::to_string(i);
      OV_CHECK(env->add_variable(names ? (*names)[i] : generated, type, std::nullopt));
    }
  }
  model.set_objective(Expression::from_qubo_matrix(values, n, offset, model.environment()));
  return model;
}

}  // namespace ov::qubo
