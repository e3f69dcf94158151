// Expression text in three stages: one small text per term (the first term
// of each group keeps its sign attached, later ones get a "+" with "+-"
// folded to "-"), the groups joined from the highest degree down with "+"
// between them, then the replacements " -" -> " - ", " +" -> " + ",
// white-space runs -> " " and "+ -" -> "-", applied in that order to the
// whole text. The groups are walked in output order and each term is fed
// straight into the streaming replacement pass (`SignSettler`), so the text
// is written once, into the caller's buffer.
#include "io/expr/expression_text.h"

#include <array>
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
  // `expected_bytes` sizes the first work area; it grows as needed.
  SignSettler(std::string& out, std::size_t expected_bytes) : out_(out), start_(out.size()) {
    out_.resize(start_ + expected_bytes + 256);
    w_ = out_.data() + start_;
  }

  // Drops the work area; the caller writes its text itself.
  std::string& abandon() {
    out_.resize(start_);
    return out_;
  }

  void feed(std::string_view in) {
    // Each input character comes out at most twice as long (itself and one
    // inserted blank), plus one pending blank of a white-space run.
    std::size_t used = static_cast<std::size_t>(w_ - out_.data());
    std::size_t need = used + 2 * in.size() + 2;
    if (need > out_.size()) {
      out_.resize(std::max(need, 2 * out_.size()));
      w_ = out_.data() + used;
    }
    for (std::size_t i = 0; i < in.size();) {
      if (is_plain_byte(in[i])) {
        // A stretch that no stage reacts to passes through in one copy.
        std::size_t j = i + 1;
        while (j < in.size() && is_plain_byte(in[j])) ++j;
        if (in_run_) {
          *w_++ = ' ';
          in_run_ = false;
        }
        std::memcpy(w_, in.data() + i, j - i);
        w_ += j - i;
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

  // Flushes a pending blank; an empty result becomes "0" when asked.
  void finish(bool zero_when_empty = true) {
    std::size_t used = static_cast<std::size_t>(w_ - out_.data());
    if (used + 1 > out_.size()) out_.resize(used + 1);  // room for a pending blank
    w_ = out_.data() + used;
    if (in_run_) *w_++ = ' ';
    if (zero_when_empty && w_ == out_.data() + start_) *w_++ = '0';
    out_.resize(static_cast<std::size_t>(w_ - out_.data()));
  }

 private:
  // ASCII other than blanks, signs and the ASCII white-space controls.
  static bool is_plain_byte(char ch) { return kPlainBytes[static_cast<unsigned char>(ch)]; }

  static constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> table{};
    for (int b = 0; b < 0x80; ++b) {
      table[b] = b != ' ' && b != '-' && b != '+' && (b < 0x09 || b > 0x0D);
    }
    return table;
  }();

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
    if (c == '-' && w_ - (out_.data() + start_) >= 2 && w_[-1] == ' ' && w_[-2] == '+') {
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

// Writes the groups straight into the settler, highest degree first. Terms
// are sorted into groups by their number of variables, whatever part of the
// expression holds them, and keep the order in which the expression lists
// them within a group.
class TermWriter {
 public:
  TermWriter(const Environment& env, std::size_t terms, std::string& out)
      : names_(env, terms), settler_(out, terms * 16) {}

  // One group: `for_each(f)` calls f(ids, bias) for the group's terms.
  template <class ForEach>
  Status group(ForEach for_each) {
    bool first = true;
    Status status = ok_status();
    for_each([&](std::span<const VarId> ids, double bias) {
      if (!status.ok()) return;
      if (first) {
        // A group after another is introduced by a "+" part.
        if (any_part_) part("+");
        first = false;
      }
      status = term(ids, bias, /*later=*/!first_in_group_);
    });
    return status;
  }

  // Starts the next group.
  void next_group() { first_in_group_ = true; }

  void finish(double offset, bool has_offset) {
    if (has_offset) {
      scratch_.clear();
      scratch_ += '+';
      write_number(scratch_, offset);
      std::string text;
      append_folded(text, scratch_);
      if (!any_part_) {
        // Only an offset: its text without any "+".
        std::string& out = settler_.abandon();
        for (char c : text) {
          if (c != '+') out += c;
        }
        return;
      }
      part(text);
    }
    settler_.finish();
  }

 private:
  void part(std::string_view text) {
    if (any_part_) settler_.feed(" ");
    settler_.feed(text);
    any_part_ = true;
  }

  Status term(std::span<const VarId> ids, double bias, bool later) {
    // The blank that joins this part to the previous one leads the text.
    scratch_.clear();
    if (any_part_) scratch_ += ' ';
    const std::size_t term_at = scratch_.size();
    // A later term is "+" and its text with every "+-" folded to "-". The
    // coefficient ends in " " or "-", so a "+-" can only be the leading "+"
    // with a negative coefficient (or, without a coefficient, with a name
    // starting with "-"), or lie inside the names: fold the first while
    // writing and search the names only.
    const bool negative = !std::isnan(bias) && std::signbit(bias);
    if (later && !negative) scratch_ += '+';
    write_coefficient(scratch_, bias);
    const std::size_t names_at = scratch_.size();
    if (!write_variables(ids)) return names_.missing(missing_);
    if (later) {
      if (bias == 1.0 && names_at < scratch_.size() && scratch_[names_at] == '-') {
        scratch_.erase(term_at, 1);
      }
      if (contains_plus(std::string_view(scratch_).substr(term_at + 1))) {
        std::string folded(scratch_, 0, term_at);
        append_folded(folded, std::string_view(scratch_).substr(term_at));
        scratch_ = std::move(folded);
      }
    }
    settler_.feed(scratch_);
    any_part_ = true;
    first_in_group_ = false;
    return ok_status();
  }

  // Writes the variables of a term; false, with the id in `missing_`, when
  // a name is missing.
  bool write_variables(std::span<const VarId> ids) {
    if (ids.size() == 1) return append_name(ids[0]);
    if (ids.size() == 2) {
      if (!append_name(ids[0])) return false;
      if (ids[0] == ids[1]) {
        scratch_ += "^2";
        return true;
      }
      scratch_ += ' ';
      return append_name(ids[1]);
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
      if (!first) scratch_ += ' ';
      first = false;
      if (!append_name(id)) return false;
      if (count > 1) {
        scratch_ += '^';
        write_integer(scratch_, static_cast<std::uint64_t>(count));
      }
    }
    return true;
  }

  bool append_name(VarId id) {
    const std::string* name = names_.find(id);
    if (name == nullptr) [[unlikely]] {
      missing_ = id;
      return false;
    }
    scratch_ += *name;
    return true;
  }

  NameLookup names_;
  SignSettler settler_;
  std::string scratch_;
  std::vector<std::pair<VarId, std::size_t>> counted_;
  VarId missing_ = 0;
  bool any_part_ = false;
  bool first_in_group_ = true;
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

// The higher-order entries of `e` with a number of ids that `wanted`
// accepts, in storage order; zero biases skipped.
template <class Wanted, class F>
void for_each_higher(const Expression& e, std::vector<VarId>& ids, Wanted wanted, F&& f) {
  if (!e.higher_order()) return;
  for (const auto& entry : *e.higher_order()) {
    if (is_zero(entry.value)) continue;
    higher_order::key_to_indices_into(entry.key, ids);
    if (wanted(ids.size())) f(std::span<const VarId>(ids), entry.value);
  }
}

}  // namespace

Status write_expression(std::string& out, const Expression& expression) {
  const std::size_t start = out.size();
  auto env = expression.env().read();
  TermWriter writer(*env, term_count(expression), out);
  std::vector<VarId> ids;
  Status status = writer.group([&](auto f) {
    for_each_higher(expression, ids, [](std::size_t n) { return n >= 3; }, f);
  });
  if (status.ok()) {
    writer.next_group();
    status = writer.group([&](auto f) {
      if (expression.quadratic()) {
        for (const auto& row : expression.quadratic()->adj()) {
          for (const auto& col : row.neighborhood.terms) {
            if (is_zero(col.bias)) continue;
            const VarId pair[2] = {row.idx, col.idx};
            f(std::span<const VarId>(pair, 2), col.bias);
          }
        }
      }
      for_each_higher(expression, ids, [](std::size_t n) { return n == 2; }, f);
    });
  }
  if (status.ok()) {
    writer.next_group();
    status = writer.group([&](auto f) {
      for (const auto& t : expression.linear().biases()) {
        if (!is_zero(t.bias)) f(std::span<const VarId>(&t.idx, 1), t.bias);
      }
      for_each_higher(expression, ids, [](std::size_t n) { return n == 1; }, f);
    });
  }
  if (!status.ok()) {
    out.resize(start);
    return status;
  }
  writer.finish(expression.offset(), !is_zero(expression.offset()));
  return ok_status();
}

std::string detail::sign_chain(std::string_view joined) {
  std::string out;
  SignSettler settler(out, joined.size());
  settler.feed(joined);
  settler.finish(/*zero_when_empty=*/false);
  return out;
}

Result<std::string> render_expression(const Expression& expression) {
  std::string out;
  OV_CHECK(write_expression(out, expression));
  return out;
}

}  // namespace ov::expr
