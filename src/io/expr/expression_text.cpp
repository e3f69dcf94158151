// Expression text in three stages: one small text per term (the first term
// of each group keeps its sign attached, later ones get a "+" with "+-"
// folded to "-"), the groups joined from the highest degree down with "+"
// between them, then the replacements " -" -> " - ", " +" -> " + ",
// white-space runs -> " " and "+ -" -> "-", applied in that order to the
// whole text. Each stage is a linear pass, so the cost is linear in the text.
#include "io/expr/expression_text.h"

#include <string_view>
#include <utility>
#include <vector>

#include "io/number_forms.h"
#include "io/text_util.h"

namespace ov::expr {
namespace {

// One group of terms, its texts already joined by single blanks.
struct Group {
  std::string text;
  bool empty = true;
};

// Appends `term` with every "+-" folded to "-".
void append_folded(std::string& out, std::string_view term) {
  std::size_t at = 0;
  while (true) {
    std::size_t hit = term.find("+-", at);
    if (hit == std::string_view::npos) break;
    out.append(term.substr(at, hit - at));
    out += '-';
    at = hit + 2;
  }
  out.append(term.substr(at));
}

void write_coefficient(std::string& out, double bias) {
  if (bias == 1.0) return;
  if (bias == -1.0) {
    out += '-';
    return;
  }
  write_number(out, bias);
  out += ' ';
}

class TermWriter {
 public:
  explicit TermWriter(const Environment& env) : env_(env) {}

  Status add(std::span<const VarId> ids, double bias) {
    if (ids.empty()) {
      scratch_.clear();
      scratch_ += '+';
      write_number(scratch_, bias);
      append_folded(offset_, scratch_);
      return ok_status();
    }
    Group& group = ids.size() == 1 ? linear_ : ids.size() == 2 ? quadratic_ : higher_;
    scratch_.clear();
    if (!group.empty) scratch_ += '+';
    write_coefficient(scratch_, bias);
    OV_CHECK(write_variables(ids));
    if (group.empty) {
      group.text += scratch_;
      group.empty = false;
    } else {
      group.text += ' ';
      append_folded(group.text, scratch_);
    }
    return ok_status();
  }

  // Joins the groups and runs the replacement chain.
  std::string finish() {
    if (higher_.empty && quadratic_.empty && linear_.empty && !offset_.empty()) {
      std::string out;
      for (char c : offset_) {
        if (c != '+') out += c;
      }
      return out;
    }
    std::string joined;
    bool any = false;
    auto part = [&](std::string_view text) {
      if (any) joined += ' ';
      joined += text;
      any = true;
    };
    if (!higher_.empty) part(higher_.text);
    if (!quadratic_.empty) {
      if (any) part("+");
      part(quadratic_.text);
    }
    if (!linear_.empty) {
      if (any) part("+");
      part(linear_.text);
    }
    if (!offset_.empty()) part(offset_);

    std::string text = text::replace_all(joined, " -", " - ");
    text = text::replace_all(text, " +", " + ");
    text = text::collapse_white_space(text);
    text = text::replace_all(text, "+ -", "-");
    if (text.empty()) return "0";
    return text;
  }

 private:
  Result<const std::string*> name_of(VarId id) const {
    OV_TRY(const VariableRecord* record, env_.get(id));
    return &record->name;
  }

  Status write_variables(std::span<const VarId> ids) {
    if (ids.size() == 1) {
      OV_TRY(const std::string* name, name_of(ids[0]));
      scratch_ += *name;
      return ok_status();
    }
    if (ids.size() == 2) {
      OV_TRY(const std::string* first, name_of(ids[0]));
      scratch_ += *first;
      if (ids[0] == ids[1]) {
        scratch_ += "^2";
        return ok_status();
      }
      OV_TRY(const std::string* second, name_of(ids[1]));
      scratch_ += ' ';
      scratch_ += *second;
      return ok_status();
    }
    // Distinct variables in order of first occurrence, each with its count.
    counted_.clear();
    for (VarId id : ids) {
      bool found = false;
      for (auto& [seen, count] : counted_) {
        if (seen == id) {
          ++count;
          found = true;
          break;
        }
      }
      if (!found) counted_.emplace_back(id, 1);
    }
    bool first = true;
    for (const auto& [id, count] : counted_) {
      OV_TRY(const std::string* name, name_of(id));
      if (!first) scratch_ += ' ';
      first = false;
      scratch_ += *name;
      if (count > 1) {
        scratch_ += '^';
        write_integer(scratch_, static_cast<std::uint64_t>(count));
      }
    }
    return ok_status();
  }

  const Environment& env_;
  Group higher_;
  Group quadratic_;
  Group linear_;
  std::string offset_;
  std::string scratch_;
  std::vector<std::pair<VarId, std::size_t>> counted_;
};

}  // namespace

Status write_expression(std::string& out, const Expression& expression) {
  std::string text;
  {
    auto env = expression.env().read();
    TermWriter writer(*env);
    Status status = ok_status();
    expression.for_each_item([&](std::span<const VarId> ids, double bias) {
      if (status.ok()) status = writer.add(ids, bias);
    });
    OV_CHECK(std::move(status));
    text = writer.finish();
  }
  out += text;
  return ok_status();
}

Result<std::string> render_expression(const Expression& expression) {
  std::string out;
  OV_CHECK(write_expression(out, expression));
  return out;
}

}  // namespace ov::expr
