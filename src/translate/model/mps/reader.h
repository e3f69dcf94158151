// MPS text into a model: `read_model` parses the text and builds the model on
// a new environment of its own. Variables are created in the ascending byte
// order of the column names, so their ids follow that order; constraints keep
// the order of ROWS, each under its row name.
#pragma once

#include <string>

#include "core/model/model.h"
#include "translate/model/mps/parser.h"
#include "translate/model/text_file.h"

namespace ov::mps {

// The model of a parsed record, or the first failure: the bound checks of
// binary and integer columns (`Translation`), and the core's own failures
// (names, bounds, unknown columns of quadratic entries) unchanged.
Result<Model> build_model(ParsedMps parsed);

// `parse`, then `build_model`.
Result<Model> read_model(std::string text);

// The same for the file at `path`, read in pieces rather than whole. Failures
// to read the file, or a text that is not UTF-8, are those of
// `translate::read_text_file` and come before any failure of the text.
// `entry`, when given, is what a look at the path found already.
Result<Model> read_model_file(const std::string& path, const translate::PathEntry* entry = nullptr);

}  // namespace ov::mps
