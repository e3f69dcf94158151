// Constraint collection text, written straight into the caller's buffer
// and cut back on failure.
#include "io/constr_coll/collection_text.h"

#include "error/internal_failure.h"
#include "io/constr/constraint_text.h"

namespace ov::constr_coll {
namespace {

// Leaves "key: " in `out` when the constraint fails, because the constraint text cuts back only
// its own part; each caller drops or cuts back the buffer itself.
Status write_entry(std::string& out, const ConstraintCollection::Entry& entry) {
  out += entry.key;
  out += ": ";
  return constr::fmt_constraint_str(entry.value, FormatMode::plain(), out);
}

}  // namespace

// Stops at the first entry whose constraint fails and returns that error; the texts built so far
// are dropped.
Result<std::vector<std::string>> entry_texts(const ConstraintCollection& collection) {
  std::vector<std::string> texts;
  texts.reserve(collection.size());
  for (const auto& entry : collection) {
    std::string text;
    OV_CHECK(write_entry(text, entry));
    texts.push_back(std::move(text));
  }
  return texts;
}

Status fmt_constraint_collection(const ConstraintCollection& collection, const FormatMode& mode,
                                 std::string& out) {
  if (mode.is_reserved()) {
    out += "todo";
    return ok_status();
  }
  if (mode.is_print()) {
    fail("internal error: entered unreachable code: cannot format ConstraintCollection for PySol opts");
  }
  const std::size_t start = out.size();
  if (collection.empty()) {
    out += "{}";
    return ok_status();
  }
  Status status = ok_status();
  // One entry, e.g. key "c1", gives "{c1: x <= 3}"; the closing brace is added even on failure,
  // since the cut-back below removes it.
  if (collection.size() == 1) {
    out += '{';
    status = write_entry(out, collection.at_index(0));
    out += '}';
  } else {
    out += "{\n";
    for (const auto& entry : collection) {
      out += "  ";
      status = write_entry(out, entry);
      if (!status.ok()) break;
      out += ",\n";
    }
    out += '}';
  }
  // Cutting back to `start` removes braces, indentation and the failed key, so a failed call
  // appends nothing.
  if (!status.ok()) out.resize(start);
  return status;
}

}  // namespace ov::constr_coll
