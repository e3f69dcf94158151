// Dense QUBO matrices and binary-quadratic-model arrays of unconstrained
// minimisation models over binary or spin variables.
//
// Both exports fold an inverted binary ~x as 1 - x onto its partner's cells,
// adding every contribution (a cell is never overwritten), and accumulate
// square terms by the variable type: a binary x*x adds to x's linear cell, a
// spin s*s is the constant 1 and adds to the offset. Folding brings a binary
// variable into the model, so an inverted binary in a spin model is refused
// with the same type error as mixed types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/model/model.h"
#include "translate/model/qubo/large_array.h"

namespace ov::qubo {

// What a QUBO is besides its coefficients.
struct QuboDescription {
  std::string name;
  // Row i stands for the i-th variable of the environment, used or not.
  std::vector<std::string> variable_names;
  std::size_t n = 0;
  double offset = 0.0;
  Vtype vtype = Vtype::Binary;
};

struct Qubo : QuboDescription {
  // Row-major n x n; cell (i, j) is element i * n + j. Symmetric: a pair's
  // coefficient is split in halves over (i, j) and (j, i). Held in memory
  // suited to a large array filled at once.
  LargeF64Array matrix;
};

// The same form with the matrix kept as its upper triangle, half the memory:
// row i holds cells (i, i) .. (i, n - 1), rows one after another, so cell
// (i, j), i <= j, is element i * n - i * (i - 1) / 2 + (j - i) of n * (n + 1)
// / 2. A cell off the diagonal holds half its pair's coefficient, as both
// cells of the full matrix do.
struct PackedQubo : QuboDescription {
  LargeF64Array upper;
};

// Fails, in this order, with `ModelNotQuadratic`, `ModelNotUnconstrained`,
// `ModelSenseNotMinimize`, then `Vtype` ("model's variables must be a single
// vtype" / "model's vtype must be binary or spin").
Result<Qubo> model_to_qubo(const Model& model);
// The same export with the matrix packed.
Result<PackedQubo> model_to_packed_qubo(const Model& model);

// Writes the full row-major n x n matrix of a packed triangle into `out`,
// every cell of it (`out` need not be cleared). A triangle whose size is not
// n * (n + 1) / 2 is an internal failure.
void unpack(std::span<const double> upper, std::size_t n, double* out);

// Refuses a matrix of `rows` x `cols` that is not square, empty ones
// included: a (0, 3) array is no QUBO of 0 variables.
Status check_square(std::size_t rows, std::size_t cols);

// A new unconstrained minimisation on a fresh environment with variables
// x_0 .. x_{n-1} (or `names`) of `vtype` (Binary when absent). `values` must
// hold exactly n * n numbers.
Result<Model> qubo_to_model(std::span<const double> values, std::size_t n, std::optional<Vtype> vtype,
                            std::optional<double> offset, std::optional<std::vector<std::string>> names,
                            std::optional<std::string> name);

}  // namespace ov::qubo

namespace ov::bqm {

// Coordinate form: a dense linear list over `names`, and one (row, col, bias)
// entry per quadratic term, positions into `names`.
struct Bqm {
  double offset = 0.0;
  std::vector<double> linear;
  std::vector<double> quadratic;
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> cols;
  Vtype vtype = Vtype::Binary;
  std::vector<std::string> names;
};

// The names are the model's variables in first-use order (objective first),
// followed by the partners of inverted binaries used only through their
// inverse. Fails with `ModelNotQuadratic`, `ModelNotUnconstrained`,
// `ModelSenseNotMinimize`, then `Vtype` ("variables have different vtypes" /
// "vtype is not Vtype.BINARY or Vtype.SPIN").
Result<Bqm> model_to_bqm(const Model& model);

// A new unconstrained minimisation over `vars` (in that order, all of
// `vtype`), with `offset`, then every linear entry, then every quadratic
// entry added in array order. The shorter array of a group decides how many
// entries are read. A position that is not below the number of names is an
// internal failure ("index out of bounds: the len is {} but the index is {}").
Result<Model> bqm_to_model(std::vector<std::string> vars, Vtype vtype, double offset,
                           std::span<const double> linears, std::span<const std::uint64_t> linear_indices,
                           std::span<const double> quads, std::span<const std::uint64_t> quads_rows,
                           std::span<const std::uint64_t> quads_cols, std::optional<std::string> name);

}  // namespace ov::bqm
