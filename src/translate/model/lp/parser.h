// What the three phases of the LP reader share: the lines and sections of
// the text (sections.cpp), the constraint lines and expressions read from
// them (expressions.cpp), and the model built of what was read (builder.cpp).
// `Parser` reads a text in pieces of whole lines; its functions for each
// phase live in that phase's file. Nothing here is for use outside the reader.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/text_util.h"
#include "translate/model/lp/parsed_lp.h"
#include "translate/model/text_reader.h"

namespace ov::lp::reading {

// How many names or labels are hashed ahead of their insertion (exercised
// by bench/core/translate/lp_reader_bench.cpp, BM_LpReadFile, the mean model
// of 2^20 columns).
constexpr std::size_t kAhead = 16;

// A visible ASCII character: no white space, and nothing to decode.
constexpr bool visible_ascii(char c) { return c > ' ' && c < 0x7F; }

// Most lines are blanks around text that begins and ends with a visible
// ASCII character: trimmed without decoding anything.
std::string_view trim_blanks(std::string_view s);  // in sections.cpp, out of line

// Text already trimmed (most of what is trimmed here: a line's label, a
// piece kept trimmed), or with one blank before it, is trimmed inline.
[[gnu::always_inline]] inline std::string_view trim(std::string_view s) {
  if (!s.empty() && visible_ascii(s.back())) {
    if (visible_ascii(s.front())) return s;
    // One blank before (an indented line, the text after a label or an operator).
    if (s.size() >= 2 && s[0] == ' ' && visible_ascii(s[1])) return std::string_view(s.data() + 1, s.size() - 1);
  }
  return trim_blanks(s);
}

// ---- lines and sections (sections.cpp) ----

// The sections a header begins. The end header ends the text, so `End` is
// never the section being read: it comes last, after those that are.
enum class Section : unsigned char { Preamble, Objective, Constraints, Bounds, Generals, Binaries, Unsupported, End };
inline constexpr std::size_t kReadSections = static_cast<std::size_t>(Section::End);

struct Header {
  std::string_view word;
  Section section;
  bool maximise = false;
};

inline constexpr const char* kMultipleObjectives =
    "Multiple objectives found in LP file. Only a single objective is supported.";

// ---- constraint lines (expressions.cpp) ----

// The comparison operators of a constraint, in order of preference: where
// several occur, the first of this list that occurs at all is the one read.
enum class OperatorKind : unsigned char { EqualEqual, LessEqual, GreaterEqual, Equal, Less, Greater };
inline constexpr std::size_t kOperatorKinds = 6;

struct Operator {
  std::string_view text;
  Comparator comparator;
  OperatorKind kind;
};
inline constexpr Operator kOperators[kOperatorKinds] = {
    {"==", Comparator::Eq, OperatorKind::EqualEqual}, {"<=", Comparator::Le, OperatorKind::LessEqual},
    {">=", Comparator::Ge, OperatorKind::GreaterEqual}, {"=", Comparator::Eq, OperatorKind::Equal},
    {"<", Comparator::Le, OperatorKind::Less},        {">", Comparator::Ge, OperatorKind::Greater}};
inline constexpr const Operator& operator_of(OperatorKind kind) { return kOperators[static_cast<std::size_t>(kind)]; }
static_assert([] {
  for (std::size_t k = 0; k < kOperatorKinds; ++k) {
    if (static_cast<std::size_t>(kOperators[k].kind) != k) return false;
  }
  return true;
}(), "kOperators is listed in the order of OperatorKind");

struct FoundOperator {
  const Operator* op = nullptr;  // none: no operator at all
  std::size_t at = 0;            // where it first occurs
};

// Of the `bytes` (at most 16) bytes at `p`, a bit for each that is '<', '='
// or '>', the first byte's lowest.
inline std::uint32_t operator_bytes(const char* p, std::size_t bytes) {
#if defined(__SSE2__)
  __m128i v;
  if (bytes == 16) {
    v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    alignas(16) char tail[16] = {};
    std::memcpy(tail, p, bytes);
    v = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
  }
  // '<' '=' '>' are 0x3C to 0x3E: below 3 once 0x3C is taken away, compared
  // without sign after shifting by 0x80.
  const __m128i shifted = _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8(0x3C)), _mm_set1_epi8(static_cast<char>(0x80)));
  const __m128i below = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0x80 + 3)));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(below));
#else
  std::uint32_t mask = 0;
  for (std::size_t k = 0; k < bytes; ++k) {
    if (p[k] == '<' || p[k] == '=' || p[k] == '>') mask |= std::uint32_t{1} << k;
  }
  return mask;
#endif
}

// The one scanner of operators: how often each occurs in a constraint's
// text (counted apart, left to right without overlaps, as splitting at it
// would) and where each first occurs. Lines are joined by a blank, which no
// operator holds, so the counts of a joined text are the sums of its lines'
// counts: a constraint over many lines is scanned once.
struct OperatorCounts {
  std::size_t n[kOperatorKinds] = {};
  // Where each operator first occurs in the text added, when that was one line.
  std::size_t at[kOperatorKinds] = {};

  // One pass for all six. Sixteen bytes are looked at a time, and only the
  // operator bytes among them one by one.
  void add(std::string_view line);
  // Complete: the first operator that occurs at all occurs once.
  bool complete() const {
    for (std::size_t k = 0; k < kOperatorKinds; ++k) {
      if (n[k] > 0) return n[k] == 1;
    }
    return false;
  }
  // The operator of a text of one line: the first of `kOperators` that
  // occurs in it at all, and its first place.
  FoundOperator found() const {
    for (std::size_t k = 0; k < kOperatorKinds; ++k) {
      if (n[k] > 0) return {&kOperators[k], at[k]};
    }
    return {};
  }

 private:
  // `times` more of `kind`, the first of them at `i`.
  void count(OperatorKind kind, std::size_t i, std::size_t times = 1) {
    const auto k = static_cast<std::size_t>(kind);
    if (times > 0 && n[k] == 0) at[k] = i;
    n[k] += times;
  }
};

// Gathers the lines of the constraints: a constraint ends with the line that
// completes its operator, and the lines before are joined to it by blanks.
class ConstraintJoiner {
 public:
  struct Complete {
    std::string_view text;  // valid until the next line is added
    bool one_line;          // the text is the line added, of operator `found`
    FoundOperator found;
  };
  // The constraint `line` (trimmed, not empty) completes, or none yet.
  std::optional<Complete> add(std::string_view line);
  bool unfinished() const { return !pending_.empty(); }
  // The lines of the unfinished constraint, each after a blank; then none.
  std::string take_unfinished();

 private:
  std::string pending_;  // the unfinished constraint's lines, each after a blank
  OperatorCounts counts_;
  std::string joined_;
};

// Kept inline: every line of a constraints section passes through them.
inline void OperatorCounts::add(std::string_view line) {
  const std::size_t size = line.size();
  const char* s = line.data();
  std::size_t next = 0;  // the bytes before it are counted (a run of '=')
  for (std::size_t base = 0; base < size; base += 16) {
    for (std::uint32_t mask = operator_bytes(s + base, std::min<std::size_t>(16, size - base)); mask != 0;
         mask &= mask - 1) {
      const std::size_t i = base + static_cast<std::size_t>(__builtin_ctz(mask));
      if (i < next) continue;
      next = i + 1;
      const bool equals_next = i + 1 < size && s[i + 1] == '=';
      switch (s[i]) {
        case '<':
          count(OperatorKind::Less, i);
          if (equals_next) count(OperatorKind::LessEqual, i);
          break;
        case '>':
          count(OperatorKind::Greater, i);
          if (equals_next) count(OperatorKind::GreaterEqual, i);
          break;
        default: {  // '=': a run of them holds as many "=" and half as many "=="
          std::size_t j = i;
          while (j < size && s[j] == '=') ++j;
          count(OperatorKind::Equal, i, j - i);
          count(OperatorKind::EqualEqual, i, (j - i) / 2);
          next = j;
          break;
        }
      }
    }
  }
}

inline std::optional<ConstraintJoiner::Complete> ConstraintJoiner::add(std::string_view line) {
  OperatorCounts counts = counts_;
  counts.add(line);
  if (pending_.empty()) {
    // The usual case, one line per constraint: no copy of the line.
    if (counts.complete()) return Complete{line, true, counts.found()};
    pending_ = " ";
    pending_ += line;
    counts_ = counts;
    return std::nullopt;
  }
  pending_ += ' ';
  pending_ += line;
  if (!counts.complete()) {
    counts_ = counts;
    return std::nullopt;
  }
  // Swapped, so that both buffers keep their room for the next ones.
  joined_.swap(pending_);
  pending_.clear();
  counts_ = OperatorCounts{};
  return Complete{std::string_view(joined_).substr(1), false, {}};
}

// ---- the parser ----

// Hands `take` the text from byte `offset` on once more, in pieces of whole
// lines: the error for an unfinished text quotes its last section whole,
// which the reader did not keep.
using Replay = std::function<Status(std::size_t offset, const std::function<void(std::string_view)>& take)>;

// Reads the text piece by piece, each piece whole lines: the lines of the
// constraints, bounds, generals and binaries sections are read as their
// piece arrives, so that no more than a piece of the text is held at a
// time. The objective, one expression that may span many lines, is kept
// until its section ends.
//
// A section's fault is reported when the next header arrives, as if the
// section were read whole there: a text without such a header is refused
// for its unfinished rest instead. Up to then, the first fault is kept and
// the lines after it are only looked through for the header.
//
// What is done in each section is one row of `handling_of` (sections.cpp):
// the step of each of its lines, the reading of the lines it keeps (and
// forgetting them at its end), and the error for a text that ends in it.
// The rest (comments, headers, whether the section holds text, where it
// starts) is the same for every section: adding a section is adding a row.
//
// The steps that every line, or every constraint, passes through are
// defined always inline in the one file that calls them: as calls, between
// steps this short, they cost the reader some 5% (lp_reader_bench,
// BM_LpParse).
class Parser {
 public:
  explicit Parser(Origin origin) : origin_(origin) {}
  void reserve_names(std::size_t n) { out_.names.reserve(n); }
  // The length of the whole text, when known: room for the constraints is
  // then guessed from the first ones.
  void expect_bytes(std::size_t n) { input_.total_bytes = n; }
  // The next piece of the text: whole lines, each ending in a line feed but
  // the text's last. A failure ends the reading; so does the end header.
  Status feed(std::string_view piece);
  bool stopped() const { return stopped_; }
  // After the last piece, unless it stopped with a failure.
  Result<ParsedLp> finish(const Replay& replay);

 private:
  // ---- the state ----

  // Where the reading is in the text.
  struct Input {
    std::size_t consumed = 0;     // bytes of the text fed before the current piece
    std::string_view piece;       // the piece being read
    std::size_t total_bytes = 0;  // the whole text's, when known
    std::size_t first_line = 0;   // where the first line starts: after a byte order mark
  };
  // The section being read.
  struct SectionState {
    Section kind = Section::Preamble;
    const Header* header = nullptr;  // the one that began it
    std::size_t start = 0;           // where its first line starts in the text
    bool mark_start = false;         // its header is read, its first line not yet
    bool has_text = false;           // its step took a line of it
    std::optional<Error> fault;      // its first, reported at its end
    // Its lines not read yet: views into the current piece of the text,
    // into `ConstraintState::owned`, or into `ConstraintState::carried`.
    std::vector<std::string_view> lines;
  };
  // The objective's lines, and what was read of objectives so far.
  struct ObjectiveState {
    // The lines, each after a blank. A section of one line is held as a view
    // into the piece instead (`line`), as long as the piece is: most
    // objectives are read where they lie, never copied.
    std::string text;
    std::string_view line;
    bool line_held = false;
    bool stored = false;    // an objective was read: another is refused
    bool labelled = false;  // a line with a label was read: another label is refused
  };
  // What the constraints section keeps beside its lines.
  struct ConstraintState {
    // Of each line of the section, its operator when the line is one
    // constraint and the scan for line ends found it already: `found[k]` is
    // the operator's place times 8 plus its kind, or `kNotFound`.
    std::vector<std::uint32_t> found;
    std::deque<std::string> owned;  // constraints joined of several lines
    std::string carried;            // the last line, kept past its piece's end
    ConstraintJoiner joiner;
    // Constraints the collection has room for, grown by half at a time.
    std::size_t room = 0;
  };
  // What evaluating expressions reuses from one to the next.
  struct Scratch {
    std::optional<SharedEnvironment::HandleBatch> handles;
    Tokens tokens;  // one expression's
    std::vector<detail::VarRef> identity;
    detail::TermBuffers buffers{0};
  };

  Origin origin_;
  ParsedLp out_;
  bool stopped_ = false;  // by a failure or the end header
  Input input_;
  SectionState section_;
  std::string preamble_line_;  // the first line before any header, as much as an error shows
  ObjectiveState objective_;
  ConstraintState constraints_;
  Scratch scratch_;

  // ---- the sections (sections.cpp) ----

  // How a section is read: one row of `handling_of` per section.
  struct SectionHandling {
    Section section;  // the row's, in the order of `Section`
    // The section's lines from `lines` up to the next header, which is read
    // too (and `header` set), or to the piece's end: `read_lines` with the
    // section's step for a line.
    Status (Parser::*read_lines)(translate::LineIterator& lines, bool& header);
    // What the section does with the lines it kept: at the end of each
    // piece, which is about to go, and once more, with `section_ends`, at the
    // next header when the section has text; then it forgets all it kept.
    Status (Parser::*flush)(bool section_ends);
    // The failure of a text with text left in the section, without an end header.
    Status (Parser::*unfinished)(const Replay& replay) const;
  };
  // The one place that maps a section to what is done with it.
  static const SectionHandling& handling_of(Section s);
  const SectionHandling& handling() const { return handling_of(section_.kind); }

  Status feed_lines(std::string_view piece);
  // The one line loop: comments, headers, and `TakeLine` for every other line.
  template <Status (Parser::*TakeLine)(std::string_view)>
  Status read_lines(translate::LineIterator& lines, bool& header);
  // Where the section starts, once the first line after its header is seen.
  inline void note_section_start(std::string_view line);
  // A comment line: only a problem name is read from it.
  void read_comment_line(std::string_view line);
  // The header `h` ends the section before it (and the text, at the end header).
  Status start_section(const Header& h);
  // The section's lines read, and its fault, if any.
  Status end_section();
  // The section's lines again, from its first, each trimmed and without its
  // comment, the blank ones left out.
  template <class Take>
  Status replay_section_lines(const Replay& replay, Take take) const;
  // The failure for `rest`, what an unfinished text leaves: none when it is blank.
  static Status rest_error(std::string_view rest);
  Status nothing_unfinished(const Replay&) const { return ok_status(); }
  Status flush_nothing(bool) { return ok_status(); }

  // Text before the first header: refused at the header (the line would
  // otherwise be lost without a word), or as no LP text at all.
  Status take_preamble_line(std::string_view line);
  Status flush_preamble(bool section_ends);
  Status preamble_unfinished(const Replay& replay) const;
  // Text with content but no header: no LP text at all.
  Error not_lp_text(std::string_view text) const;
  // A header after such text.
  Error content_before_header() const;

  Status take_objective_line(std::string_view line);
  // At a piece's end, the held line is copied; at the section's end, the
  // objective is read (expressions.cpp).
  Status flush_objective(bool section_ends);
  Status objective_unfinished(const Replay& replay) const;
  void keep_objective_line() {
    if (!objective_.line_held) return;
    objective_.text += ' ';
    objective_.text += objective_.line;
    objective_.line_held = false;
  }

  // A line of the constraints section, kept once it completes a constraint.
  inline Status take_constraint_line(std::string_view line);
  // Reads the constraints kept; at a piece's end the last is kept, copied
  // out of the piece.
  Status flush_constraints(bool section_ends);
  // The unfinished constraint at a header joins the last line of the section.
  void join_unfinished_constraint();
  Status constraints_unfinished(const Replay& replay) const;

  inline Status take_bound_line(std::string_view line);
  Status flush_bounds(bool section_ends);
  Status read_bounds();
  // A bounds line with a "<=", or with ">=" or "="; `parts` is room for
  // its parts, kept from line to line.
  Status read_upper_bounds(std::string_view line, std::vector<std::string_view>& parts);
  Status read_lower_or_fixed_bound(std::string_view line, bool ge, std::vector<std::string_view>& parts);
  Status bound_value(std::string_view piece, std::string_view line, BoundSide& side);
  // The bound pair of a name, created "not given" on first use.
  std::uint32_t bounds_of(std::string_view name) { return out_.names.intern(name); }

  // The lines of a generals or binaries section: names flagged in `Set`.
  Status take_flag_line(std::string_view line);
  template <std::vector<std::uint8_t> ParsedLp::*Set>
  Status flush_flags(bool section_ends);
  // The rest of a bounds, generals or binaries section: its lines, each
  // after `kJoiner`.
  template <char kJoiner>
  Status lines_unfinished(const Replay& replay) const;

  Status unsupported_line(std::string_view line);

  // ---- constraint lines and expressions (expressions.cpp) ----

  // The forms an expression is read in, the first that takes its text.
  enum class ExpressionForm : unsigned char {
    Plain,   // plain linear text, read straight into its terms without tokens
    Linear,  // tokens of a linear expression, evaluated at once on provisional ids
    Tokens,  // tokens, in `scratch_.tokens`, evaluated once the variables exist
  };
  // The one choice among them: `text` read into `linear` in one of the
  // forms evaluated at once, or into `scratch_.tokens`, and `form` says
  // which. Without `at_once` only the tokens are made (a constraint after
  // one that waits for the variables).
  inline Status read_expression(std::string_view text, bool at_once, std::optional<Expression>& linear,
                                ExpressionForm& form);
  Status end_objective();
  Status read_constraints(std::size_t count);
  // Room in the collection for `count` more constraints, the first time
  // guessed from the text they come from.
  void make_room_for_constraints(std::size_t count);
  // Line `k`, whose first ':' is at `colon` (none: npos), its label
  // hashed to `hash` by the collection.
  inline Status read_constraint(std::size_t k, std::uint64_t hash, std::size_t colon);
  // The operator of line `k` (trimmed to `piece`) in `rest`, the text after its label.
  inline FoundOperator operator_of_piece(std::size_t k, std::string_view piece, std::string_view rest) const;
  // A constraint kept as tokens (those of `scratch_.tokens`) until the variables exist.
  void keep_constraint_tokens(ConstraintRecord rec, std::optional<std::string_view> name);

  std::string_view own(std::string text) { return constraints_.owned.emplace_back(std::move(text)); }
  // `scratch_.tokens` emptied for the next expression.
  void reset_scratch();
  // The expression of `scratch_.tokens`, linear, on provisional ids.
  Expression evaluate_now();
  // Whether the linear constraint joined the collection. `hash` is the
  // collection's hash of the name, when there is one.
  inline bool add_linear_constraint(Expression&& lhs, std::optional<std::string_view> name, std::uint64_t hash,
                                    double rhs, Comparator comparator);

  // A handle to `out_.env` for the next expression: counted ahead in
  // batches, so that making each is no atomic step.
  SharedEnvironment env_handle() {
    if (!scratch_.handles || scratch_.handles->left() == 0) scratch_.handles.emplace(out_.env, kHandleBatch);
    return scratch_.handles->take();
  }
  // Exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpParse (mean model, 2^20 rows).
  static constexpr std::size_t kHandleBatch = 4096;

  // Where a line that is a view into the current piece starts in it (0 for
  // any other line).
  std::size_t offset_in_piece(std::string_view line) const {
    const auto at = reinterpret_cast<std::uintptr_t>(line.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(input_.piece.data());
    return at >= begin && at < begin + input_.piece.size() ? static_cast<std::size_t>(at - begin) : 0;
  }

  static constexpr std::uint32_t kNotFound = static_cast<std::uint32_t>(-1);
  static std::uint32_t pack_found(const FoundOperator& f) {
    const auto kind = static_cast<std::uint32_t>(f.op->kind);
    return f.at < (kNotFound >> 3) ? static_cast<std::uint32_t>(f.at << 3) | kind : kNotFound;
  }
  // The operator packed, its place counted from `before` bytes on.
  static FoundOperator unpack_found(std::uint32_t packed, std::size_t before) {
    return {&operator_of(static_cast<OperatorKind>(packed & 7)), (packed >> 3) - before};
  }
  void add_constraint_piece(std::string_view piece, std::uint32_t found = kNotFound) {
    section_.lines.push_back(piece);
    constraints_.found.push_back(found);
  }
};

}  // namespace ov::lp::reading
