// A model as MPS text: NAME, OBJSENSE, ROWS, COLUMNS (in ascending byte order
// of the column names, integer columns inside marker blocks), RHS, BOUNDS,
// QUADOBJ, QCMATRIX and ENDATA, with fixed separators. The whole text is built
// in memory; a model the format cannot hold is refused before any file is
// touched.
//
// Every text the writer produces reads back to the model's terms: each
// variable of the model has a COLUMNS record (a zero one when it has no
// linear term), the objective row's name is one no constraint uses, and names
// the reader would take differently (two rows of one name, a row name with
// white space, a variable named like a section header, a model name with a
// line break or with white space at either end) are refused.
#pragma once

#include <optional>
#include <string>

#include "core/model/model.h"

namespace ov::mps {

// The text of `x` in MPS records: whole values with one decimal ("3.0",
// "-0.0"), others, however small, in the shortest plain decimal form that
// reads back as the same double, "inf", "-inf", "NaN".
void format_number(std::string& out, double x);
std::string format_number(double x);

// The whole MPS text of `model`, or the first refusal.
Result<std::string> render_model(const Model& model);

// Renders `model`; without a path returns the text, with one writes it there
// (created or truncated) and returns nothing.
Result<std::optional<std::string>> write_model(const Model& model, const std::optional<std::string>& path);

}  // namespace ov::mps
