// The LP reader's first phase: the text's lines and sections. `Parser`
// takes the text in pieces of whole lines, tells comments, headers and the
// lines of each section apart, and reads the bounds, generals and binaries
// sections as their pieces arrive; a section ends when the next header
// arrives. What each section does is one row of `Parser::handling_of`, the
// one place to change for a new section (with its header words, `kHeaders`).
// Constraint lines and expressions are expressions.cpp's.
//
// Unlike a bare line scanner, nothing is dropped silently: content before
// the first header (such as an objective on its sense's line) is refused, an
// unfinished constraint at the end of the text is part of the rest that is
// refused, a bound value that is not a number is an error, and only a
// two-word line whose second word is "free" is a free statement.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <iterator>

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

// Plain ASCII that a header word may hold: letters, blanks, '.' and '-'. A
// line holding any other ASCII byte is no header, told at once.
constexpr bool header_ascii(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '.' || c == '-';
}
// Words are compared with lines upper-cased, so they hold no lower case.
constexpr bool header_word(std::string_view word) {
  return std::ranges::all_of(word, [](char c) { return header_ascii(c) && !(c >= 'a' && c <= 'z'); });
}
static_assert(std::ranges::all_of(kHeaders, [](const Header& h) { return header_word(h.word); }),
              "every header word is one that header_of can match");

// Header words are ASCII, and upper-casing never turns one character into
// none: a line of more characters than the longest word (more than four
// bytes for each of them) is no header, and needs no case mapping at all.
constexpr std::size_t kLongestHeaderWord = [] {
  std::size_t longest = 0;
  for (const Header& h : kHeaders) longest = std::max(longest, h.word.size());
  return longest;
}();
constexpr std::size_t kMaxHeaderBytes = 4 * kLongestHeaderWord;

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
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) break;
    if (!header_ascii(c)) return nullptr;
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

// ---- the sections ----

const Parser::SectionHandling& Parser::handling_of(Section s) {
  // A row per section that can be read; `End` has none, since its header
  // stops the reading. Generals and binaries differ only in the flags they
  // set; the lines of the sections read line by line are joined by a line
  // feed in the rest an unfinished text quotes, those of names by a blank.
  //
  // What every section shares is done outside its row: the line loop marks
  // the section as holding text at each line its step takes, and a section
  // without text is neither ended (flushed) at the next header nor quoted
  // when the text ends in it, so a row's functions never ask. Where the
  // section starts is noted for each, for the rest an unfinished text
  // quotes, read again from there (`replay_section_lines`).
  static constexpr SectionHandling kHandling[] = {
      {Section::Preamble, &Parser::read_lines<&Parser::take_preamble_line>, &Parser::flush_preamble,
       &Parser::preamble_unfinished},
      {Section::Objective, &Parser::read_lines<&Parser::take_objective_line>, &Parser::flush_objective,
       &Parser::objective_unfinished},
      {Section::Constraints, &Parser::read_lines<&Parser::take_constraint_line>, &Parser::flush_constraints,
       &Parser::constraints_unfinished},
      {Section::Bounds, &Parser::read_lines<&Parser::take_bound_line>, &Parser::flush_bounds,
       &Parser::lines_unfinished<'\n'>},
      {Section::Generals, &Parser::read_lines<&Parser::take_flag_line>, &Parser::flush_flags<&ParsedLp::generals>,
       &Parser::lines_unfinished<' '>},
      {Section::Binaries, &Parser::read_lines<&Parser::take_flag_line>, &Parser::flush_flags<&ParsedLp::binaries>,
       &Parser::lines_unfinished<' '>},
      {Section::Unsupported, &Parser::read_lines<&Parser::unsupported_line>, &Parser::flush_nothing,
       &Parser::nothing_unfinished},
  };
  static_assert(std::size(kHandling) == kReadSections);
  static_assert([] {
    for (std::size_t k = 0; k < kReadSections; ++k) {
      if (static_cast<std::size_t>(kHandling[k].section) != k) return false;
    }
    return true;
  }(), "kHandling is listed in the order of Section");
  assert(s != Section::End);  // start_section stops at the end header
  return kHandling[static_cast<std::size_t>(s)];
}

Status Parser::feed(std::string_view piece) {
  if (stopped_) return ok_status();
  input_.piece = piece;
  // A byte order mark opening the text is skipped; places in the text stay
  // counted from its first byte, the mark's.
  if (input_.consumed == 0) input_.first_line = translate::byte_order_mark_size(piece);
  Status fed = feed_lines(piece.substr(input_.consumed == 0 ? input_.first_line : 0));
  input_.piece = {};
  input_.consumed += piece.size();
  if (!fed.ok()) stopped_ = true;
  return fed;
}

Status Parser::feed_lines(std::string_view piece) {
  translate::LineIterator lines(piece);
  // Each section's lines are read by its own loop, up to the header that
  // begins the next section, whose loop reads on.
  for (bool header = true; header && !stopped_;) OV_CHECK((this->*handling().read_lines)(lines, header));
  if (stopped_) return ok_status();  // the end header: nothing after it is read
  return (this->*handling().flush)(false);  // the piece is about to go
}

// Every line of the text passes through this loop: a section's step for a
// line is inlined into it, as are the steps it takes for every line.
template <Status (Parser::*TakeLine)(std::string_view)>
Status Parser::read_lines(translate::LineIterator& lines, bool& header) {
  std::string_view line;
  while (lines.next(line)) {
    note_section_start(line);
    line = trim(line);
    if (line.empty()) continue;
    if (line[0] == '\\') {
      read_comment_line(line);
      continue;
    }
    line = strip_comment(line);
    if (line.empty()) continue;
    if (const Header* h = header_of(line)) {
      header = true;
      return start_section(*h);
    }
    OV_CHECK((this->*TakeLine)(line));
    section_.has_text = true;
  }
  header = false;
  return ok_status();
}

// Always inline, as are the steps for a constraint or bound line below:
// every line of the text passes through them.
[[gnu::always_inline]] inline void Parser::note_section_start(std::string_view line) {
  if (!section_.mark_start) return;
  section_.start = input_.consumed + static_cast<std::size_t>(line.data() - input_.piece.data());
  section_.mark_start = false;
}

void Parser::read_comment_line(std::string_view line) {
  if (translate::upper_case(line).find("PROBLEM NAME") == std::string::npos) return;
  const std::vector<std::string_view> pieces = split(line, ":");
  if (pieces.size() >= 2) out_.problem_name = std::string(trim(pieces[1]));
}

Status Parser::start_section(const Header& h) {
  if (section_.has_text) OV_CHECK(end_section());
  section_.lines.clear();
  section_.has_text = false;
  if (h.section == Section::End) {
    stopped_ = true;
    return ok_status();
  }
  section_.kind = h.section;
  section_.header = &h;
  section_.mark_start = true;
  return ok_status();
}

Status Parser::end_section() {
  OV_CHECK((this->*handling().flush)(true));
  if (!section_.fault) return ok_status();
  Error fault = std::move(*section_.fault);
  section_.fault.reset();
  return fault;
}

template <class Take>
Status Parser::replay_section_lines(const Replay& replay, Take take) const {
  return replay(section_.start, [&](std::string_view piece) {
    translate::LineIterator lines(piece);
    std::string_view line;
    while (lines.next(line)) {
      line = strip_comment(trim(line));
      if (!line.empty()) take(line);
    }
  });
}

Status Parser::rest_error(std::string_view rest) {
  if (trim(rest).empty()) return ok_status();
  return translation_error("unexpected rest in LP file: " + std::string(rest));
}

Result<ParsedLp> Parser::finish(const Replay& replay) {
  scratch_.handles.reset();  // the handles never taken are given back
  if (!stopped_ && section_.has_text) OV_CHECK((this->*handling().unfinished)(replay));
  return std::move(out_);
}

// ---- the preamble ----

Status Parser::take_preamble_line(std::string_view line) {
  if (!section_.has_text) preamble_line_ = line.substr(0, kShownBytes + 1);
  return ok_status();
}

// Its end is a header after text: refused.
Status Parser::flush_preamble(bool section_ends) { return section_ends ? content_before_header() : ok_status(); }

Status Parser::preamble_unfinished(const Replay& replay) const {
  // Enough of the text for the part of it the error shows.
  std::string head;
  OV_CHECK(replay(input_.first_line, [&](std::string_view piece) {
    if (head.size() <= kShownBytes) head.append(piece.substr(0, kShownBytes + 1 - head.size()));
  }));
  return not_lp_text(head);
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

// ---- the objective ----

Status Parser::take_objective_line(std::string_view line) {
  if (const std::size_t c = line.find(':'); c != std::string_view::npos) {
    if (objective_.labelled) return translation_error(kMultipleObjectives);
    objective_.labelled = true;
    line = line.substr(c + 1);
  }
  if (objective_.text.empty() && !objective_.line_held) {
    objective_.line = line;
    objective_.line_held = true;
  } else {
    keep_objective_line();
    objective_.text += ' ';
    objective_.text += line;
  }
  return ok_status();
}

Status Parser::flush_objective(bool section_ends) {
  if (!section_ends) {
    keep_objective_line();
    return ok_status();
  }
  // Labels alone are no objective: such a section is passed over.
  if (trim(objective_.line_held ? objective_.line : std::string_view(objective_.text)).empty()) {
    std::string().swap(objective_.text);
    objective_.line_held = false;
    return ok_status();
  }
  return end_objective();
}

// The lines were kept at the end of each piece.
Status Parser::objective_unfinished(const Replay&) const { return rest_error(objective_.text); }

// ---- the constraints ----

[[gnu::always_inline]] inline Status Parser::take_constraint_line(std::string_view line) {
  if (section_.fault) return ok_status();  // only the header matters now
  const std::optional<ConstraintJoiner::Complete> done = constraints_.joiner.add(line);
  if (!done) return ok_status();
  if (done->one_line) {
    add_constraint_piece(line, pack_found(done->found));
  } else {
    add_constraint_piece(own(std::string(done->text)));
  }
  return ok_status();
}

Status Parser::flush_constraints(bool section_ends) {
  if (section_ends) join_unfinished_constraint();
  std::vector<std::string_view>& lines = section_.lines;
  const std::size_t keep = section_ends || lines.empty() ? 0 : 1;
  const std::size_t count = lines.size() - keep;
  if (!section_.fault && count > 0) {
    if (Status read = read_constraints(count); !read.ok()) section_.fault = std::move(read).error();
  }
  if (keep == 1 && lines.back().data() != constraints_.carried.data()) {
    std::string last(lines.back());
    constraints_.carried.swap(last);
    lines.back() = constraints_.carried;
  }
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
  constraints_.found.erase(constraints_.found.begin(),
                           constraints_.found.begin() + static_cast<std::ptrdiff_t>(count));
  constraints_.owned.clear();
  if (section_ends) std::string().swap(constraints_.carried);
  return ok_status();
}

void Parser::join_unfinished_constraint() {
  if (!constraints_.joiner.unfinished()) return;
  std::string unfinished = constraints_.joiner.take_unfinished();
  if (section_.lines.empty()) {
    add_constraint_piece(own(std::move(unfinished)));
  } else {
    section_.lines.back() = own(std::string(section_.lines.back()) + " " + unfinished);
    constraints_.found.back() = kNotFound;
  }
}

Status Parser::constraints_unfinished(const Replay& replay) const {
  // The constraints again, joined as they were read; each text starts with
  // the blank that joined it to the pending text.
  std::string rest;
  ConstraintJoiner constraint_lines;
  OV_CHECK(replay_section_lines(replay, [&](std::string_view line) {
    if (const std::optional<ConstraintJoiner::Complete> done = constraint_lines.add(line)) {
      rest += "\n ";
      rest += done->text;
    }
  }));
  if (constraint_lines.unfinished()) {
    rest += ' ';
    rest += constraint_lines.take_unfinished();
  }
  return rest_error(rest);
}

// ---- the bounds ----

[[gnu::always_inline]] inline Status Parser::take_bound_line(std::string_view line) {
  if (section_.fault) return ok_status();
  // A free statement with no line waiting before it is read at once.
  if (section_.lines.empty()) {
    if (const std::optional<std::string_view> name = plain_free_statement(line)) {
      out_.bounds.set(bounds_of(*name), BoundPair{{BoundSide::Kind::Unbounded}, {BoundSide::Kind::Unbounded}});
      return ok_status();
    }
  }
  section_.lines.push_back(line);
  return ok_status();
}

Status Parser::flush_bounds(bool) {
  if (!section_.fault && !section_.lines.empty()) {
    if (Status read = read_bounds(); !read.ok()) section_.fault = std::move(read).error();
  }
  section_.lines.clear();
  return ok_status();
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
  if (const std::size_t need = out_.names.size() + section_.lines.size(); need > out_.bounds.capacity()) {
    out_.bounds.reserve(std::max(need, out_.bounds.capacity() + out_.bounds.capacity() / 2));
  }
  // One list for the words, then the parts, of every line.
  std::vector<std::string_view> ws;
  for (std::string_view raw : section_.lines) {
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

// ---- generals and binaries ----

Status Parser::take_flag_line(std::string_view line) {
  if (!section_.fault) section_.lines.push_back(line);
  return ok_status();
}

template <std::vector<std::uint8_t> ParsedLp::*Set>
Status Parser::flush_flags(bool) {
  std::vector<std::uint8_t>& set = out_.*Set;
  // A flag for every name known so far at once, rather than one more at a time.
  if (set.size() < out_.names.size()) set.resize(out_.names.size(), 0);
  // Line by line: the lines are joined by a blank, so the words of the
  // whole section are those of its lines one after the other.
  std::vector<std::string_view> ws;
  for (std::string_view line : section_.lines) {
    words_into(line, ws);
    for (std::string_view w : ws) {
      const std::uint32_t i = out_.names.intern(w);
      if (i >= set.size()) set.resize(static_cast<std::size_t>(i) + 1, 0);
      set[i] = 1;
    }
  }
  section_.lines.clear();
  return ok_status();
}

template <char kJoiner>
Status Parser::lines_unfinished(const Replay& replay) const {
  std::string rest;
  OV_CHECK(replay_section_lines(replay, [&](std::string_view line) {
    rest += kJoiner;
    rest += line;
  }));
  return rest_error(rest);
}

// ---- unsupported sections ----

Status Parser::unsupported_line(std::string_view line) {
  return translation_error("Unsupported section '" + std::string(line) + "'");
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
