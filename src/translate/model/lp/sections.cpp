// The LP reader's first phase: the text's lines and sections. `Parser`
// takes the text in pieces of whole lines, tells comments, headers and the
// lines of each section apart, and reads the bounds, generals and binaries
// sections as their pieces arrive; a section ends when the next header
// arrives. Constraint lines and expressions are expressions.cpp's.
//
// Unlike a bare line scanner, nothing is dropped silently: content before
// the first header (such as an objective on its sense's line) is refused, an
// unfinished constraint at the end of the text is part of the rest that is
// refused, a bound value that is not a number is an error, and only a
// two-word line whose second word is "free" is a free statement.
#include <algorithm>
#include <cstring>

#include "core/util/format.h"
#include "translate/model/lp/parser.h"
#include "translate/model/text_reader.h"

namespace ov::lp::reading {

namespace {

using translate::translation_error;

// The line feeds of `text`, found by memchr rather than byte by byte.
std::size_t count_line_feeds(std::string_view text) {
  std::size_t n = 0;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    const void* nl = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (nl == nullptr) break;
    ++n;
    at = static_cast<const char*>(nl) + 1;
  }
  return n;
}

constexpr Header kHeaders[] = {
    {"MINIMIZE", Section::Objective},
    {"MINIMUM", Section::Objective},
    {"MIN", Section::Objective},
    {"MAXIMIZE", Section::Objective, true},
    {"MAXIMUM", Section::Objective, true},
    {"MAX", Section::Objective, true},
    {"SUBJECT TO", Section::Constraints},
    {"SUCH THAT", Section::Constraints},
    {"S.T.", Section::Constraints},
    {"ST", Section::Constraints},
    {"BOUNDS", Section::Bounds},
    {"BOUND", Section::Bounds},
    {"GENERALS", Section::Generals},
    {"GENERAL", Section::Generals},
    {"GEN", Section::Generals},
    {"INTEGERS", Section::Generals},
    {"BINARIES", Section::Binaries},
    {"BINARY", Section::Binaries},
    {"BIN", Section::Binaries},
    {"END", Section::End},
    {"SOS", Section::Unsupported},
    {"SCENARIO", Section::Unsupported},
    {"USER CUTS", Section::Unsupported},
    {"LAZY CONSTRAINTS", Section::Unsupported},
    {"MULTI-OBJECTIVES", Section::Unsupported},
    {"GENERAL CONSTRAINTS", Section::Unsupported},
    {"GENERAL CONSTRAINT", Section::Unsupported},
    {"G.C.", Section::Unsupported},
    // Without these, the names of a semi-continuous section would silently
    // become variables of the section before it.
    {"SEMI-CONTINUOUS", Section::Unsupported},
    {"SEMIS", Section::Unsupported},
    {"SEMI", Section::Unsupported},
};

// The longest header word has 19 characters, and upper-casing never turns
// one character into none, so a longer line needs no case mapping at all.
constexpr std::size_t kMaxHeaderBytes = 19 * 4;

// The header whose word the line is in any case, if any.
[[gnu::noinline]] const Header* header_named(std::string_view line) {
  const std::string u = translate::upper_case(line);
  for (const Header& h : kHeaders) {
    if (u == h.word) return &h;
  }
  return nullptr;
}

// The header that the whole line is, if any. Most lines are told apart
// inline, within their first few bytes.
inline const Header* header_of(std::string_view line) {
  if (line.size() > kMaxHeaderBytes) return nullptr;
  // Plain ASCII holding anything but letters, blanks, '.' and '-' is no header.
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) break;
    if (!((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == ' ' || b == '.' || b == '-')) return nullptr;
  }
  return header_named(line);
}

// The parts of `s` between the occurrences of `sep` into `out` (emptied
// first), so that a caller splitting many lines keeps one list.
void split_into(std::string_view s, std::string_view sep, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  for (std::size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, start)) {
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  out.push_back(s.substr(start));
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  split_into(s, sep, out);
  return out;
}

// The words of `s` into `out` (emptied first), so that a caller splitting
// many lines keeps one list. ASCII bytes are told apart here; only the
// others are decoded.
void words_into(std::string_view s, std::vector<std::string_view>& out) {
  out.clear();
  const std::size_t n = s.size();
  // The length of the white space at `i` (0: none).
  const auto blank_at = [&](std::size_t i) -> std::size_t {
    if (static_cast<unsigned char>(s[i]) < 0x80) return text::is_ascii_white_space(s[i]) ? 1 : 0;
    return text::white_space_length(s, i);
  };
  std::size_t i = 0;
  while (i < n) {
    if (const std::size_t w = blank_at(i); w > 0) {
      i += w;
      continue;
    }
    const std::size_t start = i;
    while (i < n && blank_at(i) == 0) {
      i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : text::char_length(s, i);
    }
    out.push_back(s.substr(start, i - start));
  }
}

// A trimmed line without its comment (from a backslash on), trimmed again:
// empty when the whole line is one. Every line passes here.
[[gnu::always_inline]] inline std::string_view strip_comment(std::string_view line) {
  const std::size_t c = line.find('\\');
  return c == std::string_view::npos ? line : trim(line.substr(0, c));
}

// Whether every byte of `s` (four to sixteen bytes) is visible ASCII, above
// the blank and below 0x80, tested a word at a time: each word is the
// first or last bytes of `s`, overlapping. Other lengths, and any byte out
// of that range, answer false, for the caller to look at byte by byte.
bool visible_ascii_word(std::string_view s) {
  const auto visible = [](std::uint64_t w, std::uint64_t ones) {
    // A byte below 0x80 plus 0x5F reaches 0x80 exactly when it is above
    // 0x20, and never carries into the next byte.
    return (w & (ones * 0x80)) == 0 && ((w + ones * 0x5F) & (ones * 0x80)) == ones * 0x80;
  };
  const char* p = s.data();
  const std::size_t n = s.size();
  if (n >= 8 && n <= 16) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + n - 8, 8);
    return visible(a, 0x0101010101010101u) && visible(b, 0x0101010101010101u);
  }
  if (n >= 4 && n < 8) {
    std::uint32_t a;
    std::uint32_t b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return visible((std::uint64_t{b} << 32) | a, 0x0101010101010101u);
  }
  return false;
}


// Of text that is no LP text, the error shows this many characters, at
// most four bytes each.
constexpr std::size_t kShown = 80;
constexpr std::size_t kShownBytes = 4 * kShown;

// Whether `line` (trimmed) may end in the word "free" in some case: a line
// ending in any other ASCII character does not (an ASCII character
// upper-cases to itself or its capital, whatever stands before it), and is
// not split into words to find out.
bool may_end_in_free(std::string_view line) {
  const char last = line.back();
  return static_cast<unsigned char>(last) >= 0x80 || last == 'e' || last == 'E';
}

// The name of a free statement in plain ASCII ("x free", "free" in any
// case), read without splitting the line into words; none for any other
// line, which the general reading then takes.
std::optional<std::string_view> plain_free_statement(std::string_view line) {
  constexpr std::size_t kWord = 4;
  if (line.size() < kWord + 2) return std::nullopt;
  std::size_t end = line.size() - kWord;
  if (!text::is_ascii_white_space(line[end - 1])) return std::nullopt;
  // The word in any case at once: setting bit 5 makes an upper-case ASCII
  // letter lower case and turns no other byte into 'f', 'r' or 'e'.
  std::uint32_t word;
  std::memcpy(&word, line.data() + end, kWord);
  std::uint32_t free_word;
  std::memcpy(&free_word, "free", kWord);
  if ((word | 0x20202020u) != free_word) return std::nullopt;
  while (end > 0 && text::is_ascii_white_space(line[end - 1])) --end;
  if (end == 0) return std::nullopt;
  const std::string_view name(line.data(), end);
  if (visible_ascii_word(name)) return name;
  for (std::size_t k = 0; k < end; ++k) {
    if (static_cast<unsigned char>(line[k]) >= 0x80 || text::is_ascii_white_space(line[k])) return std::nullopt;
  }
  return name;
}

}  // namespace

[[gnu::noinline]] std::string_view trim_blanks(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && s[begin] == ' ') ++begin;
  while (end > begin && s[end - 1] == ' ') --end;
  if (begin == end) return s.substr(begin, 0);
  if (visible_ascii(s[begin]) && visible_ascii(s[end - 1])) return s.substr(begin, end - begin);
  return text::trim_white_space(s);
}

Status Parser::feed(std::string_view piece) {
  if (stopped_) return ok_status();
  piece_ = piece;
  Status fed = feed_lines(piece);
  piece_ = {};
  consumed_ += piece.size();
  if (!fed.ok()) stopped_ = true;
  return fed;
}


Status Parser::feed_lines(std::string_view piece) {
  translate::LineIterator lines(piece);
  std::string_view line;
  while (lines.next(line)) {
    note_section_start(line, piece);
    line = trim(line);
    if (line.empty()) continue;
    if (line[0] == '\\') {
      read_comment_line(line);
      continue;
    }
    line = strip_comment(line);
    if (line.empty()) continue;
    if (const Header* h = header_of(line)) {
      OV_CHECK(start_section(*h));
      if (stopped_) return ok_status();  // the end header: nothing after it is read
      continue;
    }
    OV_CHECK(take_line(line));
  }
  keep_objective_line();  // the piece is about to go
  return flush(false);
}

// Always inline, as are take_line and the steps for a constraint or bound
// line below: every line of the text passes through them.
[[gnu::always_inline]] inline void Parser::note_section_start(std::string_view line, std::string_view piece) {
  if (!mark_section_start_) return;
  section_start_ = consumed_ + static_cast<std::size_t>(line.data() - piece.data());
  mark_section_start_ = false;
}

void Parser::read_comment_line(std::string_view line) {
  if (translate::upper_case(line).find("PROBLEM NAME") == std::string::npos) return;
  const std::vector<std::string_view> pieces = split(line, ":");
  if (pieces.size() >= 2) out_.problem_name = std::string(trim(pieces[1]));
}

Status Parser::start_section(const Header& h) {
  if (section_ == Section::Preamble && preamble_content_) return content_before_header();
  join_unfinished_constraint();
  if (section_has_text_) OV_CHECK(end_section());
  drop_section_lines();
  if (h.section == Section::End) {
    stopped_ = true;
    return ok_status();
  }
  section_ = h.section;
  header_ = &h;
  mark_section_start_ = true;
  return ok_status();
}

void Parser::join_unfinished_constraint() {
  if (!joiner_.unfinished()) return;
  std::string unfinished = joiner_.take_unfinished();
  if (pieces_.empty()) {
    add_constraint_piece(own(std::move(unfinished)));
  } else {
    pieces_.back() = own(std::string(pieces_.back()) + " " + unfinished);
    found_.back() = kNotFound;
  }
}

void Parser::drop_section_lines() {
  pieces_.clear();
  found_.clear();
  owned_.clear();
  std::string().swap(carried_);
  std::string().swap(objective_text_);
  objective_line_held_ = false;
  section_has_text_ = false;
}

[[gnu::always_inline]] inline Status Parser::take_line(std::string_view line) {
  switch (section_) {
    case Section::Preamble:
      if (!preamble_content_) preamble_line_ = line.substr(0, kShownBytes + 1);
      preamble_content_ = true;
      break;
    case Section::End: break;
    case Section::Objective: return take_objective_line(line);
    case Section::Constraints: take_constraint_line(line); break;
    case Section::Bounds: take_bound_line(line); break;
    case Section::Generals:
    case Section::Binaries: take_flag_line(line); break;
    case Section::Unsupported: return translation_error("Unsupported section '" + std::string(line) + "'");
  }
  return ok_status();
}

[[gnu::always_inline]] inline void Parser::take_constraint_line(std::string_view line) {
  if (fault_) {
    section_has_text_ = true;
    return;  // only the header matters now
  }
  const std::optional<ConstraintJoiner::Complete> done = joiner_.add(line);
  if (!done) return;
  if (done->one_line) {
    add_constraint_piece(line, pack_found(done->found));
  } else {
    add_constraint_piece(own(std::string(done->text)));
  }
}

Status Parser::take_objective_line(std::string_view line) {
  if (const std::size_t c = line.find(':'); c != std::string_view::npos) {
    if (objective_labelled_) return translation_error(kMultipleObjectives);
    objective_labelled_ = true;
    line = line.substr(c + 1);
  }
  if (objective_text_.empty() && !objective_line_held_) {
    objective_line_ = line;
    objective_line_held_ = true;
  } else {
    keep_objective_line();
    objective_text_ += ' ';
    objective_text_ += line;
  }
  if (!trim(line).empty()) section_has_text_ = true;
  return ok_status();
}

[[gnu::always_inline]] inline void Parser::take_bound_line(std::string_view line) {
  section_has_text_ = true;
  if (fault_) return;
  // A free statement with no line waiting before it is read at once.
  if (pieces_.empty()) {
    if (const std::optional<std::string_view> name = plain_free_statement(line)) {
      out_.bounds.set(bounds_of(*name), BoundPair{{BoundSide::Kind::Unbounded}, {BoundSide::Kind::Unbounded}});
      return;
    }
  }
  pieces_.push_back(line);
}

void Parser::take_flag_line(std::string_view line) {
  section_has_text_ = true;
  if (!fault_) pieces_.push_back(line);
}

Result<ParsedLp> Parser::finish(const Replay& replay) {
  handles_.reset();  // the handles never taken are given back
  if (stopped_) return std::move(out_);
  if (section_ == Section::Preamble && preamble_content_) {
    // Enough of the text for the part of it the error shows.
    std::string head;
    OV_CHECK(replay(0, [&](std::string_view piece) {
      if (head.size() <= kShownBytes) head.append(piece.substr(0, kShownBytes + 1 - head.size()));
    }));
    return not_lp_text(head);
  }
  // An unfinished constraint is rest as much as any other text.
  OV_TRY(const std::string rest, unfinished_rest(replay));
  if (!trim(rest).empty()) return translation_error("unexpected rest in LP file: " + rest);
  return std::move(out_);
}

Result<std::string> Parser::unfinished_rest(const Replay& replay) const {
  switch (section_) {
    case Section::Objective: return objective_text_;
    case Section::Constraints:
    case Section::Bounds:
    case Section::Generals:
    case Section::Binaries: break;
    case Section::Preamble:
    case Section::Unsupported:
    case Section::End: return std::string();
  }
  if (!section_has_text_ && !joiner_.unfinished()) return std::string();
  // The section's lines again, gathered as they were read.
  std::string rest;
  ConstraintJoiner constraint_lines;
  const Section section = section_;
  const auto add_piece = [&](std::string_view piece) {
    rest += joiner(section);
    // A constraint's text starts with the blank that joined it to the pending text.
    if (section == Section::Constraints) rest += ' ';
    rest += piece;
  };
  std::string carry;  // a line cut by a piece's end (none when pieces are whole lines)
  const auto take_line = [&](std::string_view line) {
    line = strip_comment(trim(line));
    if (line.empty()) return;
    if (section != Section::Constraints) {
      add_piece(line);
      return;
    }
    if (const std::optional<ConstraintJoiner::Complete> done = constraint_lines.add(line)) add_piece(done->text);
  };
  OV_CHECK(replay(section_start_, [&](std::string_view piece) {
    translate::LineIterator lines(piece);
    std::string_view line;
    while (lines.next(line)) take_line(line);
  }));
  if (constraint_lines.unfinished()) {
    rest += ' ';
    rest += constraint_lines.take_unfinished();
  }
  return rest;
}

Error Parser::not_lp_text(std::string_view text) const {
  std::string shown(text::cut(text, kShown));
  if (shown.size() < text.size()) shown += "...";
  const char* const what = origin_ == Origin::Str ? "the string is neither an existing file nor LP text"
                                                  : "the file is not LP text";
  return translation_error(std::string(what) + " (it has no section header): '" + shown + "'");
}

Error Parser::content_before_header() const {
  std::string shown(text::cut(preamble_line_, kShown));
  if (shown.size() < preamble_line_.size()) shown += "...";
  std::string message = "text before the first section header: '" + shown + "'";
  // A header word with more on its line, as other readers take an
  // objective written on the line of its sense.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  const auto word_byte = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  for (const Header& h : kHeaders) {
    const std::string_view w = h.word;
    if (preamble_line_.size() <= w.size() || word_byte(preamble_line_[w.size()])) continue;
    if (std::equal(w.begin(), w.end(), preamble_line_.begin(), [&](char a, char b) { return a == upper(b); })) {
      message += " (a section header word such as '" + preamble_line_.substr(0, w.size()) +
                 "' stands alone on its line)";
      break;
    }
  }
  return translation_error(message);
}

Status Parser::end_section() {
  switch (section_) {
    case Section::Objective: return end_objective();
    case Section::Constraints:
    case Section::Bounds:
    case Section::Generals:
    case Section::Binaries: return flush(true);
    case Section::Preamble:
    case Section::Unsupported:
    case Section::End: return ok_status();
  }
  return ok_status();
}

Status Parser::flush(bool whole_section) {
  switch (section_) {
    case Section::Constraints: {
      const std::size_t keep = whole_section || pieces_.empty() ? 0 : 1;
      const std::size_t count = pieces_.size() - keep;
      if (!fault_ && count > 0) {
        if (Status read = read_constraints(count); !read.ok()) fault_ = std::move(read).error();
      }
      if (keep == 1 && pieces_.back().data() != carried_.data()) {
        std::string last(pieces_.back());
        carried_.swap(last);
        pieces_.back() = carried_;
      }
      pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(count));
      found_.erase(found_.begin(), found_.begin() + static_cast<std::ptrdiff_t>(count));
      owned_.clear();
      break;
    }
    case Section::Bounds:
      if (!fault_ && !pieces_.empty()) {
        if (Status read = read_bounds(); !read.ok()) fault_ = std::move(read).error();
      }
      pieces_.clear();
      break;
    case Section::Generals:
    case Section::Binaries:
      read_flags();
      pieces_.clear();
      break;
    case Section::Objective:
    case Section::Preamble:
    case Section::Unsupported:
    case Section::End: break;
  }
  if (whole_section && fault_) {
    Error fault = std::move(*fault_);
    fault_.reset();
    return fault;
  }
  return ok_status();
}

void Parser::read_flags() {
  auto& set = section_ == Section::Generals ? out_.generals : out_.binaries;
  // A flag for every name known so far at once, rather than one more at a time.
  if (set.size() < out_.names.size()) set.resize(out_.names.size(), 0);
  // Line by line: the lines are joined by a blank, so the words of the
  // whole section are those of its lines one after the other.
  std::vector<std::string_view> ws;
  for (std::string_view piece : pieces_) {
    words_into(piece, ws);
    for (std::string_view w : ws) {
      const std::uint32_t i = out_.names.intern(w);
      if (i >= set.size()) set.resize(static_cast<std::size_t>(i) + 1, 0);
      set[i] = 1;
    }
  }
}


Status Parser::bound_value(std::string_view piece, std::string_view line, BoundSide& side) {
  const std::string_view t = trim(piece);
  const std::optional<double> v = parse_number(t);
  if (!v) return translation_error("Invalid bound value '" + std::string(t) + "' in bounds entry: " + std::string(line));
  side.kind = BoundSide::Kind::Value;
  side.value = *v;
  return ok_status();
}


Status Parser::read_bounds() {
  // Each line names one variable, known already or new: the pairs never
  // outgrow this room while these lines are read.
  if (const std::size_t need = out_.names.size() + pieces_.size(); need > out_.bounds.capacity()) {
    out_.bounds.reserve(std::max(need, out_.bounds.capacity() + out_.bounds.capacity() / 2));
  }
  // One list for the words, then the parts, of every line.
  std::vector<std::string_view> ws;
  for (std::string_view raw : pieces_) {
    const std::string_view line = trim(raw);
    if (line.empty()) continue;
    if (const std::optional<std::string_view> name = plain_free_statement(line)) {
      out_.bounds.set(bounds_of(*name), BoundPair{{BoundSide::Kind::Unbounded}, {BoundSide::Kind::Unbounded}});
      continue;
    }
    if (may_end_in_free(line)) {
      words_into(line, ws);
      if (ws.size() == 2 && translate::upper_case(ws[1]) == "FREE") {
        out_.bounds.set(bounds_of(ws[0]), BoundPair{{BoundSide::Kind::Unbounded}, {BoundSide::Kind::Unbounded}});
        continue;
      }
    }
    if (line.find("<=") != std::string_view::npos) {
      OV_CHECK(read_upper_bounds(line, ws));
      continue;
    }
    const bool ge = line.find(">=") != std::string_view::npos;
    if (ge || line.find('=') != std::string_view::npos) {
      OV_CHECK(read_lower_or_fixed_bound(line, ge, ws));
      continue;
    }
    return translation_error("unexpected bounds entry: " + std::string(line));
  }
  return ok_status();
}

Status Parser::read_upper_bounds(std::string_view line, std::vector<std::string_view>& p) {
  split_into(line, "<=", p);
  if (p.size() == 2) {
    BoundSide up;
    OV_CHECK(bound_value(p[1], line, up));
    out_.bounds.set_upper(bounds_of(trim(p[0])), up);
  } else if (p.size() == 3) {
    BoundSide lower;
    BoundSide upper;
    OV_CHECK(bound_value(p[0], line, lower));
    OV_CHECK(bound_value(p[2], line, upper));
    out_.bounds.set(bounds_of(trim(p[1])), BoundPair{lower, upper});
  } else {
    return translation_error("invalid bounds with '" + std::to_string(p.size()) + "' parts, expected '2' or '3': " +
                             std::string(line));
  }
  return ok_status();
}

Status Parser::read_lower_or_fixed_bound(std::string_view line, bool ge, std::vector<std::string_view>& p) {
  split_into(line, ge ? ">=" : "=", p);
  if (p.size() != 2) {
    return translation_error("invalid bounds with '" + std::to_string(p.size()) + "' parts, expected '2': " +
                             std::string(line));
  }
  BoundSide v;
  OV_CHECK(bound_value(p[1], line, v));
  const std::uint32_t i = bounds_of(trim(p[0]));
  if (ge) {
    out_.bounds.set_lower(i, v);
  } else {
    out_.bounds.set(i, BoundPair{v, v});
  }
  return ok_status();
}

}  // namespace ov::lp::reading

namespace ov::lp {

using reading::Parser;

bool reads_as_header(std::string_view line) { return reading::header_of(reading::trim(line)) != nullptr; }

Result<ParsedLp> parse_in_pieces(std::string_view text, std::size_t piece_bytes, Origin origin) {
  Parser parser(origin);
  parser.expect_bytes(text.size());
  // Generated texts name about one new variable per two lines; growing the
  // table from empty would copy it twenty times on a large text. A text of
  // mostly empty lines is no reason for a table larger than the text.
  parser.reserve_names(std::min(reading::count_line_feeds(text) / 2, text.size() / 16));
  Status parsing = ok_status();
  translate::for_each_piece(text, piece_bytes, [&](std::string_view piece) {
    if (parsing.ok() && !parser.stopped()) parsing = parser.feed(piece);
  });
  OV_CHECK(std::move(parsing));
  return parser.finish([&](std::size_t offset, const std::function<void(std::string_view)>& take) {
    translate::for_each_piece(text.substr(offset), piece_bytes, take);
    return ok_status();
  });
}

Result<ParsedLp> parse(std::string_view text, Origin origin) {
  return parse_in_pieces(text, translate::kTextPieceBytes, origin);
}

}  // namespace ov::lp
