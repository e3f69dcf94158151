// LP text: the writer (a model to text, or to a file) and the reader (text
// to a new model on a fresh environment). The reader's phases and the
// expression readers they share are the reader's own (parsed_lp.h,
// tokens.h).
//
// The writer refuses what a reader would read back differently: spin
// variables, terms of three or more variables, non-finite coefficients and
// offsets, inverted binaries in expressions, variable names with '(' ')' or
// ',' in expressions, constraint keys holding '\' ':' '<' '>' '=', line
// breaks or trailing white space, and model names with line breaks. A
// variable bounded only above is written "x free" then "x <= u", so that
// every reader keeps its lower side unbounded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/model.h"
#include "translate/model/text_file.h"

namespace ov::lp {

// ---- writer ----

// The whole text; with a path it is written to the file (created or
// truncated) only after rendering succeeded, and nothing is returned.
Result<std::optional<std::string>> write_model(const Model& model, const std::optional<std::string>& path);
Result<std::string> render_model(const Model& model);
// Names packed into lines: a name joins the current line while the line's
// length plus the name's stays within `limit` (the joining blank not counted).
std::vector<std::string> pack_names(const std::vector<std::string>& names, std::size_t limit);

// Whether the line, as the reader sees it, is a section header.
bool reads_as_header(std::string_view line);

// ---- reader ----

// Where the text comes from, for the error that refuses text with content
// but no header at all. Content before the first header is refused once a
// header follows it; without any header the text is no LP text: a str that
// names no file is then most likely a mistyped file name, and a file most
// likely one of another format.
enum class Origin : unsigned char { File, Str };

Result<Model> read_model(std::string_view text, Origin origin = Origin::File);
// `read_model`, releasing the text once it is parsed: nothing built from it
// points into it, and the model takes about as much room again.
Result<Model> read_model_owned(std::string text, Origin origin = Origin::File);
// The file at `path` (read as `translate::read_text_file_pieces` reads it),
// never held whole: its lines are read as its pieces arrive.
// `entry`, when given, is what a look at the path found already.
Result<Model> read_model_file(const std::string& path, const translate::PathEntry* entry = nullptr);

}  // namespace ov::lp
