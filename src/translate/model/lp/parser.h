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
#include "translate/model/lp/lp.h"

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

enum class Section : unsigned char { Preamble, Objective, Constraints, Bounds, Generals, Binaries, Unsupported, End };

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
  void expect_bytes(std::size_t n) { total_bytes_ = n; }
  // The next piece of the text: whole lines, each ending in a line feed but
  // the text's last. A failure ends the reading; so does the end header.
  Status feed(std::string_view piece);
  bool stopped() const { return stopped_; }
  // After the last piece, unless it stopped with a failure.
  Result<ParsedLp> finish(const Replay& replay);

 private:
  // ---- lines and sections (sections.cpp) ----
  Status feed_lines(std::string_view piece);
  // Where the section starts, once the first line after its header is seen.
  inline void note_section_start(std::string_view line, std::string_view piece);
  // A comment line: only a problem name is read from it.
  void read_comment_line(std::string_view line);
  // The header `h` ends the section before it (and the text, at the end header).
  Status start_section(const Header& h);
  // The unfinished constraint at a header joins the last line of the section.
  void join_unfinished_constraint();
  // Forgets the ended section's lines.
  void drop_section_lines();
  // A line of the section, neither blank, comment nor header.
  inline Status take_line(std::string_view line);
  Status take_objective_line(std::string_view line);
  // A line of the constraints section, kept once it completes a constraint.
  inline void take_constraint_line(std::string_view line);
  inline void take_bound_line(std::string_view line);
  void take_flag_line(std::string_view line);
  Status end_section();
  // Reads the pieces gathered so far; with `whole_section`, the section has
  // ended: every piece is read, and a fault kept is returned. Otherwise a
  // constraint's last piece is kept (an unfinished constraint at a header
  // joins it), copied out of the text's piece, which is about to go.
  Status flush(bool whole_section);
  Status read_bounds();
  // A bounds line with a "<=", or with ">=" or "="; `parts` is room for
  // its parts, kept from line to line.
  Status read_upper_bounds(std::string_view line, std::vector<std::string_view>& parts);
  Status read_lower_or_fixed_bound(std::string_view line, bool ge, std::vector<std::string_view>& parts);
  void read_flags();
  Status bound_value(std::string_view piece, std::string_view line, BoundSide& side);
  // The bound pair of a name, created "not given" on first use.
  std::uint32_t bounds_of(std::string_view name) { return out_.names.intern(name); }
  // The text of the last section, which the end of the text left unfinished,
  // as one piece joined by `joiner()`, the pending constraint after it.
  Result<std::string> unfinished_rest(const Replay& replay) const;

  // ---- constraint lines and expressions (expressions.cpp) ----
  Status end_objective();
  Status read_constraints(std::size_t count);
  // Room in the collection for `count` more constraints, the first time
  // guessed from the text they come from.
  void make_room_for_constraints(std::size_t count);
  // Piece `k`, whose first ':' is at `colon` (none: npos), its label
  // hashed to `hash` by the collection.
  inline Status read_constraint(std::size_t k, std::uint64_t hash, std::size_t colon);
  // The operator of piece `k` (trimmed to `piece`) in `rest`, the text after its label.
  inline FoundOperator operator_of_piece(std::size_t k, std::string_view piece, std::string_view rest) const;
  // A constraint kept as tokens (those of `scratch_`) until the variables exist.
  void keep_constraint_tokens(ConstraintRecord rec, std::optional<std::string_view> name);

  // The section's lines are joined by a blank, or a line feed in the
  // constraints and bounds sections.
  static char joiner(Section s) { return s == Section::Constraints || s == Section::Bounds ? '\n' : ' '; }
  std::string_view own(std::string text) { return owned_.emplace_back(std::move(text)); }
  // `scratch_` emptied for the next expression.
  void reset_scratch();
  // The expression of `scratch_`, linear, on provisional ids.
  Expression evaluate_now();
  // Whether the linear constraint joined the collection. `hash` is the
  // collection's hash of the name, when there is one.
  inline bool add_linear_constraint(Expression&& lhs, std::optional<std::string_view> name, std::uint64_t hash,
                                    double rhs, Comparator comparator);

  // Text with content but no header: no LP text at all.
  Error not_lp_text(std::string_view text) const;
  // A header after content: the content, a line that is no header, would
  // otherwise be lost without a word.
  Error content_before_header() const;

  // A handle to `out_.env` for the next expression: counted ahead in
  // batches, so that making each is no atomic step.
  SharedEnvironment env_handle() {
    if (!handles_ || handles_->left() == 0) handles_.emplace(out_.env, kHandleBatch);
    return handles_->take();
  }

  Origin origin_;
  ParsedLp out_;
  // Exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpParse (mean model, 2^20 rows).
  static constexpr std::size_t kHandleBatch = 4096;
  std::optional<SharedEnvironment::HandleBatch> handles_;
  Tokens scratch_;  // one expression's tokens
  std::vector<detail::VarRef> identity_;
  detail::TermBuffers buffers_{0};
  bool preamble_content_ = false;
  std::string preamble_line_;  // the first content line, as much as an error shows
  Section section_ = Section::Preamble;
  const Header* header_ = nullptr;
  bool stopped_ = false;
  // Bytes of the text fed before the current piece; where the current
  // section's first line starts (set once the line after its header is seen).
  std::size_t consumed_ = 0;
  std::string_view piece_;  // the piece being read
  // Where a line that is a view into the current piece starts in it (0 for
  // any other line).
  std::size_t offset_in_piece(std::string_view line) const {
    const auto at = reinterpret_cast<std::uintptr_t>(line.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(piece_.data());
    return at >= begin && at < begin + piece_.size() ? static_cast<std::size_t>(at - begin) : 0;
  }
  std::size_t total_bytes_ = 0;
  std::size_t section_start_ = 0;
  bool mark_section_start_ = false;
  bool section_has_text_ = false;
  std::optional<Error> fault_;  // the section's first, reported at its end
  // The objective's lines, each after a blank. A section of one line is
  // held as a view into the piece instead, as long as the piece is: most
  // objectives are read where they lie, never copied.
  std::string objective_text_;
  std::string_view objective_line_;
  bool objective_line_held_ = false;
  void keep_objective_line() {
    if (!objective_line_held_) return;
    objective_text_ += ' ';
    objective_text_ += objective_line_;
    objective_line_held_ = false;
  }
  // Lines of the section not read yet: views into the current piece of the
  // text, into `owned_`, or into `carried_`.
  std::vector<std::string_view> pieces_;
  // Of each constraint piece, its operator when the piece is one line and
  // the scan for line ends found it already: `found_[k]` is the operator's
  // place times 8 plus its kind, or `kNotFound`.
  static constexpr std::uint32_t kNotFound = static_cast<std::uint32_t>(-1);
  static std::uint32_t pack_found(const FoundOperator& f) {
    const auto kind = static_cast<std::uint32_t>(f.op->kind);
    return f.at < (kNotFound >> 3) ? static_cast<std::uint32_t>(f.at << 3) | kind : kNotFound;
  }
  // The operator packed, its place counted from `before` bytes on.
  static FoundOperator unpack_found(std::uint32_t packed, std::size_t before) {
    return {&operator_of(static_cast<OperatorKind>(packed & 7)), (packed >> 3) - before};
  }
  std::vector<std::uint32_t> found_;
  void add_constraint_piece(std::string_view piece, std::uint32_t found = kNotFound) {
    pieces_.push_back(piece);
    found_.push_back(found);
    section_has_text_ = true;
  }
  std::deque<std::string> owned_;
  std::string carried_;
  ConstraintJoiner joiner_;
  // Constraints the collection has room for, grown by half at a time.
  std::size_t constraint_room_ = 0;
  bool objective_stored_ = false;
  bool objective_labelled_ = false;
};

}  // namespace ov::lp::reading
