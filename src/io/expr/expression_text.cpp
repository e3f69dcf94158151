// Expression text in three stages: one small text per term (the first term
// of each group keeps its sign attached, later ones get a "+" with "+-"
// folded to "-"), the groups joined from the highest degree down with "+"
// between them, then the replacements " -" -> " - ", " +" -> " + ",
// white-space runs -> " " and "+ -" -> "-", applied in that order to the
// whole text. The four replacements run as one streaming pass (see
// `SignSettler`), so the cost is linear in the text with one output buffer.
#include "io/expr/expression_text.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "io/name_lookup.h"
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

// The replacement chain " -" -> " - ", then " +" -> " + ", then every run
// of white space -> " ", then "+ -" -> "-" (each left to right without
// overlap, each on the previous one's result), fused into one pass of four
// stages that hand characters on:
// 1. after a "-" whose input predecessor is " ", a " " is inserted;
// 2. after a "+" whose predecessor in stage 1's output is " " (an inserted
//    one included), a " " is inserted; stage 2's own blanks do not count;
// 3. white-space runs become one " ", emitted when the run ends;
// 4. a "-" arriving when the output ends in "+ " replaces those two; the
//    output of a replacement is "-", so matches never overlap.
// Patterns are ASCII, and no byte of a multi-byte UTF-8 character is ASCII,
// so a multi-byte character only matters to stage 3.
class SignSettler {
 public:
  // `input_bytes` bounds what will be fed: each input character comes out
  // at most twice as long (itself and one inserted blank).
  SignSettler(std::string& out, std::size_t input_bytes) : out_(out), start_(out.size()) {
    out_.resize(start_ + 2 * input_bytes + 1);
    base_ = out_.data() + start_;
    w_ = base_;
  }

  void feed(std::string_view in) {
    for (std::size_t i = 0; i < in.size();) {
      if (is_plain_byte(in[i])) {
        // A stretch that no stage reacts to passes through in one copy.
        std::size_t j = i + 1;
        while (j < in.size() && is_plain_byte(in[j])) ++j;
        if (in_run_) {
          *w_++ = ' ';
          in_run_ = false;
        }
        for (std::size_t k = i; k < j; ++k) *w_++ = in[k];
        prev_input_space_ = false;
        prev_p1_space_ = false;
        i = j;
        continue;
      }
      unsigned char b = static_cast<unsigned char>(in[i]);
      std::size_t len = b < 0x80 ? 1 : text::char_length(in, i);
      bool ws = b < 0x80 ? (b == ' ' || (b >= 0x09 && b <= 0x0D))
                         : text::white_space_length(in, i) != 0;
      char c = len == 1 ? in[i] : '\0';
      stage2(in.data() + i, len, c, ws);
      if (c == '-' && prev_input_space_) stage2(" ", 1, ' ', true);
      prev_input_space_ = c == ' ';
      i += len;
    }
  }

  void finish() {
    if (in_run_) *w_++ = ' ';
    if (w_ == base_) *w_++ = '0';
    out_.resize(start_ + static_cast<std::size_t>(w_ - base_));
  }

 private:
  // ASCII other than blanks, signs and the ASCII white-space controls.
  static bool is_plain_byte(char ch) {
    unsigned char b = static_cast<unsigned char>(ch);
    return b < 0x80 && b != ' ' && b != '-' && b != '+' && (b < 0x09 || b > 0x0D);
  }

  void stage2(const char* ch, std::size_t len, char c, bool ws) {
    stage3(ch, len, c, ws);
    bool plus_after_space = c == '+' && prev_p1_space_;
    prev_p1_space_ = c == ' ';
    if (plus_after_space) stage3(" ", 1, ' ', true);
  }

  void stage3(const char* ch, std::size_t len, char c, bool ws) {
    if (ws) {
      in_run_ = true;
      return;
    }
    if (in_run_) {
      *w_++ = ' ';  // a blank never completes a stage-4 match
      in_run_ = false;
    }
    stage4(ch, len, c);
  }

  void stage4(const char* ch, std::size_t len, char c) {
    if (c == '-' && w_ - base_ >= 2 && w_[-1] == ' ' && w_[-2] == '+') {
      w_ -= 2;
      *w_++ = '-';
      return;
    }
    if (len == 1) {
      *w_++ = *ch;
      return;
    }
    std::memcpy(w_, ch, len);
    w_ += len;
  }

  std::string& out_;
  std::size_t start_;
  char* base_;
  char* w_;
  bool prev_input_space_ = false;
  bool prev_p1_space_ = false;
  bool in_run_ = false;
};

// Names are short: a plain loop beats a library call here.
bool contains_plus(std::string_view text) {
  for (char c : text) {
    if (c == '+') return true;
  }
  return false;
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
  TermWriter(const Environment& env, std::size_t terms) : names_(env, terms) {}

  // One term (or the offset). Stops at the first name that is missing.
  Status add(std::span<const VarId> ids, double bias) {
    if (ids.empty()) {
      scratch_.clear();
      scratch_ += '+';
      write_number(scratch_, bias);
      append_folded(offset_, scratch_);
      return ok_status();
    }
    Group& group = ids.size() == 1 ? linear_ : ids.size() == 2 ? quadratic_ : higher_;
    std::string& t = group.text;
    const bool later = !group.empty;
    // A later term is "+" and its text with every "+-" folded to "-". The
    // coefficient ends in " " or "-", so a "+-" can only be the leading "+"
    // with a negative coefficient (or, without a coefficient, with a name
    // starting with "-"), or lie inside the names: fold the first while
    // writing and search the names only.
    if (later) t += ' ';
    const std::size_t plus = t.size();
    const bool negative = !std::isnan(bias) && std::signbit(bias);
    if (later && !negative) t += '+';
    write_coefficient(t, bias);
    const bool no_coefficient = bias == 1.0;
    const std::size_t names_at = t.size();
    if (!write_variables(ids, t)) {
      return names_.missing(missing_);
    }
    group.empty = false;
    if (!later) return ok_status();
    if (no_coefficient && names_at < t.size() && t[names_at] == '-') t.erase(plus, 1);
    if (contains_plus(std::string_view(t).substr(plus + 1))) {
      std::string names = t.substr(plus + 1);
      t.resize(plus + 1);
      append_folded(t, names);
    }
    return ok_status();
  }

  // Joins the groups and appends the result of the replacement chain.
  void finish(std::string& out) {
    if (higher_.empty && quadratic_.empty && linear_.empty && !offset_.empty()) {
      for (char c : offset_) {
        if (c != '+') out += c;
      }
      return;
    }
    SignSettler settler(out, higher_.text.size() + quadratic_.text.size() + linear_.text.size() +
                                 offset_.size() + 8);
    bool any = false;
    auto part = [&](std::string_view text) {
      if (any) settler.feed(" ");
      settler.feed(text);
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
    settler.finish();
  }

 private:
  // Writes the variables of a term; false, with the id in `missing_`, when
  // a name is missing.
  bool write_variables(std::span<const VarId> ids, std::string& t) {
    if (ids.size() == 1) return append_name(ids[0], t);
    if (ids.size() == 2) {
      if (!append_name(ids[0], t)) return false;
      if (ids[0] == ids[1]) {
        t += "^2";
        return true;
      }
      t += ' ';
      return append_name(ids[1], t);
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
      if (!first) t += ' ';
      first = false;
      if (!append_name(id, t)) return false;
      if (count > 1) {
        t += '^';
        write_integer(t, static_cast<std::uint64_t>(count));
      }
    }
    return true;
  }

  bool append_name(VarId id, std::string& t) {
    const std::string* name = names_.find(id);
    if (name == nullptr) [[unlikely]] {
      missing_ = id;
      return false;
    }
    t += *name;
    return true;
  }

  NameLookup names_;
  Group higher_;
  Group quadratic_;
  Group linear_;
  std::string offset_;
  std::string scratch_;
  std::vector<std::pair<VarId, std::size_t>> counted_;
  VarId missing_ = 0;
};

// The number of stored terms (zero biases included): the expected lookups.
std::size_t term_count(const Expression& e) {
  std::size_t n = e.linear().size();
  if (e.quadratic()) {
    for (const auto& row : e.quadratic()->adj()) n += row.neighborhood.terms.size();
  }
  if (e.higher_order()) n += e.higher_order()->size() * 3;
  return n;
}

}  // namespace

Status write_expression(std::string& out, const Expression& expression) {
  auto env = expression.env().read();
  TermWriter writer(*env, term_count(expression));
  Status status = ok_status();
  expression.for_each_item([&](std::span<const VarId> ids, double bias) {
    if (status.ok()) status = writer.add(ids, bias);
  });
  OV_CHECK(std::move(status));
  writer.finish(out);
  return ok_status();
}

Result<std::string> render_expression(const Expression& expression) {
  std::string out;
  OV_CHECK(write_expression(out, expression));
  return out;
}

}  // namespace ov::expr
