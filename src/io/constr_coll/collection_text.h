// The text of a constraint collection: "{}" when empty, "{key: constraint}"
// for one entry, and one indented "key: constraint," line per entry between
// braces for more. Entries in insertion order, each constraint in the plain
// mode whatever mode the collection was given.
#pragma once

#include <string>
#include <vector>

#include "core/model/constraint_collection.h"
#include "error/result.h"
#include "io/format_mode.h"

namespace ov::constr_coll {

// Plain: the brace form; reserved: "todo"; print: an internal failure. A
// removed variable in a left side gives `VariableNotExisting` and nothing
// is appended.
Status fmt_constraint_collection(const ConstraintCollection& collection, const FormatMode& mode,
                                 std::string& out);

// "key: constraint" per entry, in order.
Result<std::vector<std::string>> entry_texts(const ConstraintCollection& collection);

}  // namespace ov::constr_coll
