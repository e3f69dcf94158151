// The two texts of a model: the one-line summary of its four parts behind
// repr, and the listing behind str in the manner of an LP file (header,
// sense and objective, "Subject To", "Bounds" of the integer and real
// variables, one section per variable type), wrapped at column 80. The
// listing writes expressions in a style of its own: signs as separate
// words and " * " between factors.
#pragma once

#include <string>

#include "core/model/model.h"
#include "error/result.h"
#include "io/format_mode.h"
#include "io/model/line_writer.h"

namespace ov::model {

// Plain: "Model(name=…, sense=…, objective=…, constraints=…)"; reserved and
// print: internal failures. The caller holds the model's read lock.
Status fmt_model_repr(const Model& model, const FormatMode& mode, std::string& out);
// Plain: the listing; reserved and print: internal failures.
Status fmt_model_str(const Model& model, const FormatMode& mode, std::string& out);

// The whole listing into `writer`. A term of a variable that was removed
// from the environment gives `VariableNotExisting`.
Status write_listing(LineWriter& writer, const Model& model);

// The coefficient of one term in the listing's style: "", "-", "-2.5 * ",
// "2 * " for the first term of an expression; "+ ", "- ", "- 2.5 * ",
// "+ 2 * " for later ones.
std::string coefficient_text(bool first, double bias);

}  // namespace ov::model
