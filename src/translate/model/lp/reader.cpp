// The LP reader: `parse` reads the text in pieces of whole lines (a file is
// never held whole), each section's lines as their piece arrives, and ends a
// section when the next header arrives; `build_model` creates the variables
// in byte order of their names on a fresh environment and evaluates the
// expressions.
//
// Unlike a bare line scanner, nothing is dropped silently: an unfinished
// constraint at the end of the text is part of the rest that is refused, a
// bound value that is not a number is an error, and only a two-word line
// whose second word is "free" is a free statement.
#include <sys/stat.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>

#include "core/util/format.h"
#include "core/util/prefault.h"
#include "error/internal_failure.h"
#include "io/text_util.h"
#include "translate/model/lp/lp.h"
#include "translate/model/text_file.h"
#include "translate/model/text_reader.h"

namespace ov::lp {

namespace {

using translate::translation_error;

// Gives the pages of freed blocks back to the system. Once a large block
// has been freed, the C library serves blocks of up to that size from its
// heap rather than mapping them apart, and the heap keeps their pages after
// they are freed: the name lookup, the sort of the names and the pieces of
// the text would stay resident, unused, while the environment is built on
// top of them. The trim walks the whole heap of the process, so it is only
// worth its cost after a large text: a small one leaves little behind.
void release_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// Whether the text left enough freed blocks behind to be worth giving back.
bool large_text(const ParsedLp& parsed) {
  return parsed.names.size() >= (std::size_t{1} << 14) || parsed.scanned_tokens >= (std::size_t{1} << 18);
}

// How many names are hashed ahead of their insertion.
constexpr std::size_t kAhead = 16;
// How many variable records, and how many constraints, have their room
// mapped at a time (some 300 KB of each).
constexpr std::size_t kRecordStretch = 4096;
constexpr std::size_t kConstraintStretch = 2048;

// A visible ASCII character: no white space, and nothing to decode.
constexpr bool visible_ascii(char c) { return c > ' ' && c < 0x7F; }

// Most lines are blanks around text that begins and ends with a visible
// ASCII character: trimmed without decoding anything.
[[gnu::noinline]] std::string_view trim_blanks(std::string_view s) {
  const auto visible = visible_ascii;
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end && s[begin] == ' ') ++begin;
  while (end > begin && s[end - 1] == ' ') --end;
  if (begin == end) return s.substr(begin, 0);
  if (visible(s[begin]) && visible(s[end - 1])) return s.substr(begin, end - begin);
  return text::trim_white_space(s);
}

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

enum class Section : unsigned char { Preamble, Objective, Constraints, Bounds, Generals, Binaries, Unsupported, End };

struct Header {
  std::string_view word;
  Section section;
  bool maximise = false;
};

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

std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t at = s.find(sep); at != std::string_view::npos; at = s.find(sep, start)) {
    out.push_back(s.substr(start, at - start));
    start = at + sep.size();
  }
  out.push_back(s.substr(start));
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

struct Operator {
  std::string_view text;
  Comparator comparator;
};
// In order of preference; `OperatorCounts::add` knows this order.
constexpr Operator kOperators[] = {{"==", Comparator::Eq}, {"<=", Comparator::Le}, {">=", Comparator::Ge},
                                   {"=", Comparator::Eq},  {"<", Comparator::Le},  {">", Comparator::Ge}};

// From `i`, past eight bytes at a time while none of them is '<', '=' or
// '>' (0x3C to 0x3E: below 3 once 0x3C is taken away); the place reached,
// at most eight bytes before the next such byte.
std::size_t skip_to_operator_bytes(std::string_view s, std::size_t i) {
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    const std::uint64_t x = word ^ 0x3C3C3C3C3C3C3C3Cull;
    if (((x - 0x0303030303030303ull) & ~x & 0x8080808080808080ull) != 0) break;
    i += 8;
  }
  return i;
}

// Of the `bytes` (at most 16) bytes at `p`, a bit for each that is '<', '='
// or '>', the first byte's lowest.
std::uint32_t operator_bytes(const char* p, std::size_t bytes) {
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

struct FoundOperator {
  const Operator* op = nullptr;  // none: no operator at all
  std::size_t at = 0;            // where it first occurs
};

// The operator of a constraint's text: the first of `kOperators` that occurs
// in it at all, and its first place, in one pass.
FoundOperator find_operator(std::string_view s) {
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t first[std::size(kOperators)];
  std::fill(std::begin(first), std::end(first), kNone);
  const std::size_t n = s.size();
  for (std::size_t i = skip_to_operator_bytes(s, 0); i < n; i = skip_to_operator_bytes(s, i + 1)) {
    const bool equals_next = i + 1 < n && s[i + 1] == '=';
    switch (s[i]) {
      case '=':
        if (first[3] == kNone) first[3] = i;
        if (equals_next) {
          first[0] = i;  // the most preferred: nothing after it matters
          i = n;
        }
        break;
      case '<':
        if (first[4] == kNone) first[4] = i;
        if (equals_next && first[1] == kNone) first[1] = i;
        break;
      case '>':
        if (first[5] == kNone) first[5] = i;
        if (equals_next && first[2] == kNone) first[2] = i;
        break;
      default: break;
    }
  }
  for (std::size_t k = 0; k < std::size(kOperators); ++k) {
    if (first[k] != kNone) return {&kOperators[k], first[k]};
  }
  return {};
}

// How often each operator occurs in a constraint's text (counted apart, left
// to right without overlaps, as splitting at it would). Lines are joined by a
// blank, which no operator holds, so the counts of a joined text are the sums
// of its lines' counts: a constraint over many lines is scanned once.
struct OperatorCounts {
  std::size_t n[std::size(kOperators)] = {};
  // Where each operator first occurs in the text added, when that was one line.
  std::size_t at[std::size(kOperators)] = {};

  // One pass for all six, in the order of `kOperators`: "==" "<=" ">=" "=" "<" ">".
  // Sixteen bytes are looked at a time, and only the operator bytes among
  // them one by one.
  void add(std::string_view line) {
    const std::size_t size = line.size();
    const char* s = line.data();
    std::size_t next = 0;  // the bytes before it are counted (a run of '=')
    for (std::size_t base = 0; base < size; base += 16) {
      for (std::uint32_t mask = operator_bytes(s + base, std::min<std::size_t>(16, size - base)); mask != 0;
           mask &= mask - 1) {
        const std::size_t i = base + static_cast<std::size_t>(__builtin_ctz(mask));
        if (i < next) continue;
        next = i + 1;
        switch (s[i]) {
          case '<':
            count(4, i);
            if (i + 1 < size && s[i + 1] == '=') count(1, i);
            break;
          case '>':
            count(5, i);
            if (i + 1 < size && s[i + 1] == '=') count(2, i);
            break;
          default: {  // '='
            std::size_t j = i;
            while (j < size && s[j] == '=') ++j;
            if (n[3] == 0) at[3] = i;
            n[3] += j - i;
            if (j - i >= 2 && n[0] == 0) at[0] = i;
            n[0] += (j - i) / 2;
            next = j;
            break;
          }
        }
      }
    }
  }
  void count(std::size_t k, std::size_t i) {
    if (n[k]++ == 0) at[k] = i;
  }
  // Complete: the first operator that occurs at all occurs once.
  bool complete() const {
    for (std::size_t k = 0; k < std::size(kOperators); ++k) {
      if (n[k] > 0) return n[k] == 1;
    }
    return false;
  }
  // The operator of a complete text of one line, as `find_operator` finds it there.
  FoundOperator found() const {
    for (std::size_t k = 0; k < std::size(kOperators); ++k) {
      if (n[k] > 0) return {&kOperators[k], at[k]};
    }
    return {};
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
  std::optional<Complete> add(std::string_view line) {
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
  bool unfinished() const { return !pending_.empty(); }
  // The lines of the unfinished constraint, each after a blank; then none.
  std::string take_unfinished() {
    std::string lines = std::move(pending_);
    pending_.clear();
    counts_ = OperatorCounts{};
    return lines;
  }

 private:
  std::string pending_;  // the unfinished constraint's lines, each after a blank
  OperatorCounts counts_;
  std::string joined_;
};

// `parse_number`, a whole number of a few digits (most right-hand sides)
// read inline, as it reads it.
[[gnu::always_inline]] inline std::optional<double> rhs_number(std::string_view text) {
  if (!text.empty() && text.size() <= 15) {
    std::uint64_t whole = 0;
    std::size_t k = 0;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
      whole = whole * 10 + static_cast<std::uint64_t>(text[k] - '0');
    }
    if (k == text.size()) return static_cast<double>(whole);
  }
  return parse_number(text);
}

// A trimmed line without its comment (from a backslash on), trimmed again:
// empty when the whole line is one.
std::string_view strip_comment(std::string_view line) {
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

// The name of a free statement in plain ASCII ("x free"), if the line is one.
std::optional<std::string_view> plain_free_statement(std::string_view line);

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
  Status feed_lines(std::string_view piece);
  Status end_section();
  // Reads the pieces gathered so far; with `whole_section`, the section has
  // ended: every piece is read, and a fault kept is returned. Otherwise a
  // constraint's last piece is kept (an unfinished constraint at a header
  // joins it), copied out of the text's piece, which is about to go.
  Status flush(bool whole_section);
  Status end_objective();
  Status read_constraints(std::size_t count);
  Status read_bounds();
  void read_flags();
  Status bound_value(std::string_view piece, std::string_view line, BoundSide& side);
  // The bound pair of a name, created "not given" on first use.
  std::uint32_t bounds_of(std::string_view name) { return out_.names.intern(name); }
  // The text of the last section, which the end of the text left unfinished,
  // as one piece joined by `joiner()`, the pending constraint after it.
  Result<std::string> unfinished_rest(const Replay& replay) const;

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
  bool add_linear_constraint(Expression&& lhs, std::optional<std::string_view> name, std::uint64_t hash, double rhs,
                             Comparator comparator);

  // Text with content but no header: no LP text at all.
  Error not_lp_text(std::string_view text) const;

  // A handle to `out_.env` for the next expression: counted ahead in
  // batches, so that making each is no atomic step.
  SharedEnvironment env_handle() {
    if (!handles_ || handles_->left() == 0) handles_.emplace(out_.env, kHandleBatch);
    return handles_->take();
  }

  Origin origin_;
  ParsedLp out_;
  static constexpr std::size_t kHandleBatch = 4096;
  std::optional<SharedEnvironment::HandleBatch> handles_;
  Tokens scratch_;  // one expression's tokens
  std::vector<detail::VarRef> identity_;
  detail::TermBuffers buffers_{0};
  bool preamble_content_ = false;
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
  // place times 8 plus its index in `kOperators`, or `kNotFound`.
  static constexpr std::uint32_t kNotFound = static_cast<std::uint32_t>(-1);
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

// Of text that is no LP text, the error shows this many characters, at
// most four bytes each.
constexpr std::size_t kShown = 80;
constexpr std::size_t kShownBytes = 4 * kShown;

const char* const kMultipleObjectives =
    "Multiple objectives found in LP file. Only a single objective is supported.";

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
    if (mark_section_start_) {
      section_start_ = consumed_ + static_cast<std::size_t>(line.data() - piece.data());
      mark_section_start_ = false;
    }
    line = trim(line);
    if (line.empty()) continue;
    if (line[0] == '\\') {
      if (translate::upper_case(line).find("PROBLEM NAME") != std::string::npos) {
        const std::vector<std::string_view> pieces = split(line, ":");
        if (pieces.size() >= 2) out_.problem_name = std::string(trim(pieces[1]));
      }
      continue;
    }
    line = strip_comment(line);
    if (line.empty()) continue;
    if (const Header* h = header_of(line)) {
      if (joiner_.unfinished()) {
        // The unfinished constraint joins the last line of the section.
        std::string unfinished = joiner_.take_unfinished();
        if (pieces_.empty()) {
          add_constraint_piece(own(std::move(unfinished)));
        } else {
          pieces_.back() = own(std::string(pieces_.back()) + " " + unfinished);
          found_.back() = kNotFound;
        }
      }
      if (section_has_text_) OV_CHECK(end_section());
      pieces_.clear();
      found_.clear();
      owned_.clear();
      std::string().swap(carried_);
      std::string().swap(objective_text_);
      objective_line_held_ = false;
      section_has_text_ = false;
      if (h->section == Section::End) {
        stopped_ = true;
        return ok_status();
      }
      section_ = h->section;
      header_ = h;
      mark_section_start_ = true;
      continue;
    }
    switch (section_) {
      case Section::Preamble: preamble_content_ = true; break;
      case Section::End: break;
      case Section::Objective: {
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
        break;
      }
      case Section::Constraints: {
        if (fault_) {
          section_has_text_ = true;
          break;  // only the header matters now
        }
        const std::optional<ConstraintJoiner::Complete> done = joiner_.add(line);
        if (!done) break;
        if (done->one_line) {
          const FoundOperator f = done->found;
          const auto op = static_cast<std::uint32_t>(f.op - kOperators);
          add_constraint_piece(line, f.at < (kNotFound >> 3) ? static_cast<std::uint32_t>(f.at << 3) | op : kNotFound);
        } else {
          add_constraint_piece(own(std::string(done->text)));
        }
        break;
      }
      case Section::Bounds:
        section_has_text_ = true;
        if (fault_) break;
        // A free statement with no line waiting before it is read at once.
        if (pieces_.empty()) {
          if (const std::optional<std::string_view> name = plain_free_statement(line)) {
            out_.bounds.set(bounds_of(*name), BoundPair{{BoundSide::Kind::Unbounded}, {BoundSide::Kind::Unbounded}});
            break;
          }
        }
        pieces_.push_back(line);
        break;
      case Section::Generals:
      case Section::Binaries:
        section_has_text_ = true;
        if (!fault_) pieces_.push_back(line);
        break;
      case Section::Unsupported: return translation_error("Unsupported section '" + std::string(line) + "'");
    }
  }
  keep_objective_line();  // the piece is about to go
  return flush(false);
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

Status Parser::end_objective() {
  if (objective_stored_) return translation_error(kMultipleObjectives);
  out_.sense = header_ != nullptr && header_->maximise ? Sense::Max : Sense::Min;
  reset_scratch();
  if (objective_line_held_) {
    // One line, read where it lies; the blank it would be kept after
    // changes nothing that reads it.
    objective_line_held_ = false;
    if (std::optional<Expression> e =
            detail::read_linear(objective_line_, out_.names, out_.env, buffers_, out_.scanned_tokens)) {
      out_.linear_objective = std::move(*e);
      objective_stored_ = true;
      return ok_status();
    }
    objective_text_ = " ";
    objective_text_ += objective_line_;
  }
  const std::string text = std::move(objective_text_);
  std::string().swap(objective_text_);
  if (std::optional<Expression> e = detail::read_linear(text, out_.names, out_.env, buffers_, out_.scanned_tokens)) {
    out_.linear_objective = std::move(*e);
    objective_stored_ = true;
    return ok_status();
  }
  OV_CHECK(tokenize_into(text, out_.names, scratch_));
  out_.scanned_tokens += scratch_.size();
  if (detail::is_linear(scratch_)) {
    out_.linear_objective = evaluate_now();
  } else {
    out_.objective.begin = out_.tokens.size();
    out_.tokens.insert(out_.tokens.end(), scratch_.begin(), scratch_.end());
    out_.objective.end = out_.tokens.size();
  }
  objective_stored_ = true;
  return ok_status();
}

void Parser::reset_scratch() {
  // A long expression (an objective naming every variable) leaves room for
  // millions of tokens and terms: given back, not kept for the short ones after it.
  constexpr std::size_t kKept = std::size_t{1} << 16;
  if (scratch_.capacity() > kKept || buffers_.linear.capacity() > kKept) {
    Tokens().swap(scratch_);
    buffers_ = detail::TermBuffers(0);
  }
  scratch_.clear();
}

Expression Parser::evaluate_now() {
  // Names are their own ids until the variables exist; nothing in a linear
  // expression depends on a variable's type.
  for (auto k = static_cast<std::uint32_t>(identity_.size()); k < out_.names.size(); ++k) {
    identity_.push_back({k, Vtype::Real});
  }
  // A linear expression never fails, nor does it spend the budget of multiplying out.
  return detail::evaluate_interned(scratch_, out_.env, identity_, buffers_).expect();
}

bool Parser::add_linear_constraint(Expression&& lhs, std::optional<std::string_view> name, std::uint64_t hash,
                                   double rhs, Comparator comparator) {
  if (name) return out_.linear_constraints.emplace_named_hashed(std::move(lhs), comparator, *name, rhs, hash).ok();
  Result<Constraint> c = Constraint::make(std::move(lhs), comparator, std::nullopt, rhs);
  if (!c.ok()) return false;
  return out_.linear_constraints.add_constraint(std::move(*c)).ok();
}

Status Parser::read_constraints(std::size_t count) {
  // One constraint per piece at most: the collection grows by half its
  // room at a time as the pieces come, rather than a little at each piece.
  if (const std::size_t need = out_.linear_constraints.size() + count; need > constraint_room_) {
    std::size_t room = std::max(need, constraint_room_ + constraint_room_ / 2);
    if (constraint_room_ == 0 && total_bytes_ > consumed_) {
      // The first constraints: the later half of them and as many more as
      // lines of their usual length fill the text after them, so that the
      // collection is not moved while it fills (moving it holds it twice; a
      // list too large costs only memory never touched). The later half
      // tells the usual length: a first row over every column is no measure.
      const std::size_t half = count / 2;
      std::size_t bytes = 0;
      for (std::size_t k = half; k < count; ++k) bytes += pieces_[k].size() + 2;
      const std::size_t from = std::min(total_bytes_, consumed_ + offset_in_piece(pieces_[half]));
      const double lines = static_cast<double>(total_bytes_ - from) * static_cast<double>(count - half) /
                           static_cast<double>(bytes);
      room = std::max(room, need - (count - half) + static_cast<std::size_t>(lines));
    }
    constraint_room_ = room;
    // The key index too: growing it by doubling would hash every key once
    // more. Its slots take a few bytes per constraint, so a guess too large
    // costs little beside the constraints themselves.
    out_.linear_constraints.reserve(constraint_room_);
  }
  // Labels are hashed kAhead pieces early and their slots in the collection
  // loaded meanwhile, so that the cache misses of inserting them overlap.
  ConstraintCollection& collection = out_.linear_constraints;
  // The place of each piece's first ':' is kept too, for reading the piece.
  std::uint64_t ahead[kAhead] = {};
  std::size_t colons[kAhead];
  auto look_ahead = [&](std::size_t k) {
    if (k >= count) return;
    const std::string_view piece = pieces_[k];
    const std::size_t c = piece.find(':');
    colons[k % kAhead] = c;
    if (c == std::string_view::npos) return;
    ahead[k % kAhead] = collection.key_hash(trim(piece.substr(0, c)));
    collection.prefetch_key(ahead[k % kAhead]);
  };
  for (std::size_t k = 0; k < kAhead; ++k) look_ahead(k);
  for (std::size_t k = 0; k < count; ++k) {
    // While constraints join the collection as they are read, each piece
    // adds at most one: the room they fill is mapped a stretch at a time,
    // just ahead of them (as the variables' records are).
    if (k % kConstraintStretch == 0 && out_.constraints.empty()) {
      collection.prefault_entries(std::min(kConstraintStretch, count - k));
    }
    const std::uint64_t hash = ahead[k % kAhead];
    const std::size_t colon = colons[k % kAhead];
    look_ahead(k + kAhead);
    const std::string_view piece = trim(pieces_[k]);
    if (piece.empty()) continue;
    ConstraintRecord rec;
    std::string_view rest = piece;
    std::optional<std::string_view> name;
    // Trimming a piece takes white space only, which holds no ':'.
    const std::size_t trimmed = static_cast<std::size_t>(piece.data() - pieces_[k].data());
    if (const std::size_t c = colon == std::string_view::npos ? colon : colon - trimmed; c != std::string_view::npos) {
      name = trim(piece.substr(0, c));
      rest = trim(piece.substr(c + 1));
    }
    // The operator the line scan found is the one of `rest` too when no
    // operator character lies before `rest` (in the label).
    FoundOperator found;
    const std::uint32_t seen = k < found_.size() ? found_[k] : kNotFound;
    const auto before = static_cast<std::size_t>(rest.data() - piece.data());
    const auto operator_byte = [](char c) { return c == '<' || c == '=' || c == '>'; };
    if (seen != kNotFound && pieces_[k].data() == piece.data() &&
        std::none_of(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(before), operator_byte)) {
      found = {&kOperators[seen & 7], (seen >> 3) - before};
    } else {
      found = find_operator(rest);
    }
    const auto [op, at] = found;
    if (op == nullptr) return translation_error("No comparison operator found in constraint: " + std::string(piece));
    const std::string_view lhs_text = rest.substr(0, at);
    reset_scratch();
    // Linear constraints are built at once, as long as none before them
    // waits for the variables: the collection keeps the order of the text,
    // and a constraint refused here is refused again, in its place, later.
    // Plain linear text is read without tokens.
    const bool at_once = out_.constraints.empty();
    std::optional<Expression> lhs = at_once ? detail::read_linear(lhs_text, out_.names, env_handle(), buffers_,
                                                                  out_.scanned_tokens)
                                            : std::nullopt;
    const bool tokenized = !lhs;
    if (tokenized) {
      OV_CHECK(tokenize_into(lhs_text, out_.names, scratch_));
      out_.scanned_tokens += scratch_.size();
    }
    const std::string_view rhs_text = rest.substr(at + op->text.size());
    const std::optional<double> rhs = rhs_number(trim(rhs_text));
    if (!rhs) {
      return translation_error("Invalid RHS value '" + std::string(rhs_text) + "' for constraint '" +
                               std::string(piece) + "'");
    }
    rec.rhs = *rhs;
    rec.comparator = op->comparator;
    if (at_once) {
      if (tokenized && detail::is_linear(scratch_)) lhs = evaluate_now();
      if (lhs && add_linear_constraint(std::move(*lhs), name, hash, rec.rhs, rec.comparator)) continue;
      // Refused: kept as tokens, to be refused in its place. The text was
      // read before, so its names are interned already.
      if (!tokenized) OV_CHECK(tokenize_into(lhs_text, out_.names, scratch_));
    }
    if (name) rec.name = std::string(*name);
    rec.lhs.begin = out_.tokens.size();
    out_.tokens.insert(out_.tokens.end(), scratch_.begin(), scratch_.end());
    rec.lhs.end = out_.tokens.size();
    out_.constraints.push_back(std::move(rec));
  }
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

Status Parser::read_bounds() {
  // Each line names one variable, known already or new: the pairs never
  // outgrow this room while these lines are read.
  if (const std::size_t need = out_.names.size() + pieces_.size(); need > out_.bounds.capacity()) {
    out_.bounds.reserve(std::max(need, out_.bounds.capacity() + out_.bounds.capacity() / 2));
  }
  std::vector<std::string_view> ws;
  for (std::string_view raw : pieces_) {
    const std::string_view line = trim(raw);
    if (line.empty()) continue;
    if (const std::optional<std::string_view> name = plain_free_statement(line)) {
      out_.bounds.set(bounds_of(*name), BoundPair{{BoundSide::Kind::Unbounded}, {BoundSide::Kind::Unbounded}});
      continue;
    }
    words_into(line, ws);
    if (ws.size() == 2 && translate::upper_case(ws[1]) == "FREE") {
      out_.bounds.set(bounds_of(ws[0]), BoundPair{{BoundSide::Kind::Unbounded}, {BoundSide::Kind::Unbounded}});
      continue;
    }
    if (line.find("<=") != std::string_view::npos) {
      const std::vector<std::string_view> p = split(line, "<=");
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
      continue;
    }
    const bool ge = line.find(">=") != std::string_view::npos;
    if (ge || line.find('=') != std::string_view::npos) {
      const std::vector<std::string_view> p = split(line, ge ? ">=" : "=");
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
      continue;
    }
    return translation_error("unexpected bounds entry: " + std::string(line));
  }
  return ok_status();
}

Status check_integral(std::string_view name, const BoundSide& s) {
  if (s.kind != BoundSide::Kind::Value) return ok_status();
  const double frac = std::fabs(s.value - std::trunc(s.value));
  if (frac >= std::numeric_limits<double>::epsilon()) {
    return translation_error({"Invalid bound for variable '", name, "'. Is ", number_text(s.value), ", expected integer"});
  }
  return ok_status();
}

}  // namespace

bool reads_as_header(std::string_view line) { return header_of(trim(line)) != nullptr; }

Result<ParsedLp> parse_in_pieces(std::string_view text, std::size_t piece_bytes, Origin origin) {
  Parser parser(origin);
  parser.expect_bytes(text.size());
  // Generated texts name about one new variable per two lines; growing the
  // table from empty would copy it twenty times on a large text. A text of
  // mostly empty lines is no reason for a table larger than the text.
  parser.reserve_names(std::min(count_line_feeds(text) / 2, text.size() / 16));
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

namespace {

bool flag(const std::vector<std::uint8_t>& set, std::uint32_t i) { return i < set.size() && set[i] != 0; }

// The type of name `i`: binary wins over general.
Vtype vtype_of(const ParsedLp& parsed, std::uint32_t i) {
  if (flag(parsed.binaries, i)) return Vtype::Binary;
  return flag(parsed.generals, i) ? Vtype::Integer : Vtype::Real;
}

// The type of name `i` and the bounds it is created with (none: the type's
// own), written into one record the caller reuses for every variable:
// building a fresh value per variable to copy out cost more than the rest
// of the check.
struct VariableSpec {
  Vtype vtype = Vtype::Real;
  std::optional<BoundsRequest> bounds;
};

Status variable_spec(const ParsedLp& parsed, std::uint32_t i, VariableSpec& spec) {
  const BoundPair pair = parsed.bounds.get(i);
  const BoundSide lower = pair.lower;
  const BoundSide upper = pair.upper;
  const Vtype vtype = vtype_of(parsed, i);
  spec.vtype = vtype;
  if (vtype == Vtype::Binary) {
    if (lower.kind == BoundSide::Kind::Value && lower.value != 0.0) {
      return translation_error({"Invalid lower bound for binary variable '", parsed.names.name(i), "'. Is ",
                                number_text(lower.value), ", expected 0"});
    }
    if (upper.kind == BoundSide::Kind::Value && upper.value != 1.0) {
      return translation_error({"Invalid upper bound for binary variable '", parsed.names.name(i), "'. Is ",
                                number_text(upper.value), ", expected 1"});
    }
    spec.bounds.reset();
    return ok_status();
  }
  if (vtype == Vtype::Integer) {
    OV_CHECK(check_integral(parsed.names.name(i), lower));
    OV_CHECK(check_integral(parsed.names.name(i), upper));
  }
  BoundsRequest& request = spec.bounds ? *spec.bounds : spec.bounds.emplace();
  request.lower = lower.kind == BoundSide::Kind::Value       ? Bound::value(lower.value)
                  : lower.kind == BoundSide::Kind::Unbounded ? Bound::unbounded()
                                                             : Bound::value(0.0);
  request.upper = upper.kind == BoundSide::Kind::Value ? Bound::value(upper.value) : Bound::unbounded();
  return ok_status();
}

// The variables made of the names: the k-th in byte order of the names,
// name `order[k]`, got `first + k` (the environment is fresh, and numbers
// its variables in the order they are made).
struct Created {
  std::vector<std::uint32_t> order;
  VarId first = 0;
  VarId id(std::size_t k) const { return first + static_cast<VarId>(k); }
};

// Every name becomes a variable, in byte order of the names.
Result<Created> create_variables(const ParsedLp& parsed, const SharedEnvironment& env) {
  const NameTable& names = parsed.names;
  const std::size_t n = names.size();
  Created created;
  created.order =
      translate::byte_order(static_cast<std::uint32_t>(n), [&](std::uint32_t i) { return names.name(i); });
  const std::vector<std::uint32_t>& order = created.order;
  // The name lookup and the sort's keys are freed by now.
  if (large_text(parsed)) release_free_memory();
  // Nobody else holds this environment yet: one write lock for every creation.
  auto guard = env.write();
  guard->reserve(n);
  // The names are known ahead: each is hashed kAhead creations early and
  // its index slot loaded meanwhile, so the cache misses overlap.
  std::uint64_t ahead[kAhead];
  auto look_ahead = [&](std::size_t k) {
    if (k >= n) return;
    ahead[k % kAhead] = guard->name_hash(names.name(order[k]));
    guard->prefetch_name(ahead[k % kAhead]);
    // The names' bounds are read in byte order too, far apart in the list.
    parsed.bounds.prefetch(order[k]);
  };
  for (std::size_t k = 0; k < kAhead; ++k) look_ahead(k);
  VariableSpec spec;
  for (std::size_t at = 0; at < n; ++at) {
    // The records' room is mapped a stretch at a time just ahead of them:
    // mapped all at once, its first pages would have left the cache (which
    // clearing them filled) long before they are written.
    if (at % kRecordStretch == 0) guard->prefault_records(std::min(kRecordStretch, n - at));
    const std::uint32_t i = order[at];
    const std::uint64_t hash = ahead[at % kAhead];
    look_ahead(at + kAhead);
    OV_CHECK(variable_spec(parsed, i, spec));
    OV_TRY(VarId id, guard->add_variable_hashed(names.name(i), hash, spec.vtype, spec.bounds));
    if (at == 0) created.first = id;
    if (id != created.id(at)) fail("LP reader: variables not numbered in order of creation");
  }
  return created;
}

// `refs[i]`: the variable of name i, its type as `variable_spec` gave it.
std::vector<detail::VarRef> variable_refs(const Created& created, const ParsedLp& parsed) {
  std::vector<detail::VarRef> refs = prefaulted_vector<detail::VarRef>(created.order.size());
  for (std::size_t k = 0; k < created.order.size(); ++k) {
    const std::uint32_t i = created.order[k];
    refs[i] = {created.id(k), vtype_of(parsed, i)};
  }
  return refs;
}

// The terms of an expression read on provisional ids (names' indices) put
// under their variables' ids, in order of the ids, where they lie. The ids
// are distinct: the terms were summed when the expression was read.
void renumber(Linear& linear, const std::vector<detail::VarRef>& refs) {
  const std::span<OneVarTerm> terms = linear.entries_to_rewrite();
  const std::size_t n = terms.size();
  // An expression naming a good share of all variables (an objective, a
  // row over every column) is put in order of the new ids by placing each
  // term at its id, in time linear in the ids, instead of sorting it. Only
  // the biases are kept aside (the ids follow from the places), half the
  // room of the terms, since the row may be the largest of all.
  constexpr std::size_t kDense = 64;
  if (n > kDense && n * 4 >= refs.size()) {
    constexpr std::uint32_t kAbsent = static_cast<std::uint32_t>(-1);
    std::vector<std::uint32_t> at = prefaulted_vector<std::uint32_t>(refs.size(), kAbsent);
    std::vector<double> biases = prefaulted_vector<double>(n);
    for (std::size_t k = 0; k < n; ++k) {
      at[refs[terms[k].idx].id] = static_cast<std::uint32_t>(k);
      biases[k] = terms[k].bias;
    }
    std::size_t k = 0;
    for (std::size_t id = 0; id < at.size(); ++id) {
      if (at[id] != kAbsent) terms[k++] = {static_cast<VarId>(id), biases[at[id]]};
    }
    return;
  }
  for (OneVarTerm& t : terms) t.idx = refs[t.idx].id;
  const auto by_id = [](const OneVarTerm& a, const OneVarTerm& b) { return a.idx < b.idx; };
  if (!std::is_sorted(terms.begin(), terms.end(), by_id)) std::sort(terms.begin(), terms.end(), by_id);
}

// The constraint records, evaluated in order into the collection.
Status add_constraints(ParsedLp& parsed, const SharedEnvironment& env, const std::vector<detail::VarRef>& refs,
                       detail::TermBuffers& buffers, ConstraintCollection& constraints) {
  const std::span<const Token> tokens(parsed.tokens);
  constraints.reserve(constraints.size() + parsed.constraints.size());
  // Keys are hashed and their slots loaded ahead, as the variable names are.
  std::vector<ConstraintRecord>& records = parsed.constraints;
  std::uint64_t ahead[kAhead];
  auto look_ahead = [&](std::size_t k) {
    if (k >= records.size() || !records[k].name) return;
    ahead[k % kAhead] = constraints.key_hash(*records[k].name);
    constraints.prefetch_key(ahead[k % kAhead]);
  };
  for (std::size_t k = 0; k < kAhead; ++k) look_ahead(k);
  for (std::size_t at = 0; at < records.size(); ++at) {
    ConstraintRecord& rec = records[at];
    const std::uint64_t hash = ahead[at % kAhead];
    look_ahead(at + kAhead);
    const std::span<const Token> lhs_tokens = tokens.subspan(rec.lhs.begin, rec.lhs.end - rec.lhs.begin);
    OV_TRY(Expression lhs, detail::evaluate_interned(lhs_tokens, env, refs, buffers));
    OV_TRY(Constraint c, Constraint::make(std::move(lhs), rec.comparator, rec.name, rec.rhs));
    if (rec.name) {
      OV_CHECK(constraints.add_constraint_hashed(std::move(c), std::move(*rec.name), hash));
    } else {
      OV_CHECK(constraints.add_constraint(std::move(c)));
    }
  }
  return ok_status();
}

}  // namespace

Result<Model> build_model(ParsedLp parsed) {
  const SharedEnvironment env = parsed.env;
  // Only the names themselves are read from here on.
  parsed.names.drop_lookup();
  OV_TRY(Created created, create_variables(parsed, env));
  // The environment holds the names and bounds now: given back before the
  // variables of the names are listed, so that both are never held at once.
  parsed.names = NameTable();
  parsed.bounds = BoundTable();
  const std::vector<detail::VarRef> refs = variable_refs(created, parsed);
  created = Created();
  std::vector<std::uint8_t>().swap(parsed.generals);
  std::vector<std::uint8_t>().swap(parsed.binaries);
  detail::TermBuffers buffers(expansion_budget(parsed.scanned_tokens));
  Expression objective(env);
  if (parsed.linear_objective) {
    objective = std::move(*parsed.linear_objective);
    renumber(objective.linear(), refs);
  } else {
    const std::span<const Token> objective_tokens = std::span<const Token>(parsed.tokens).subspan(
        parsed.objective.begin, parsed.objective.end - parsed.objective.begin);
    OV_TRY(objective, detail::evaluate_interned(objective_tokens, env, refs, buffers));
  }
  ConstraintCollection constraints = std::move(parsed.linear_constraints);
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    renumber(constraints.constraint_at_index(i).lhs().linear(), refs);
  }
  OV_CHECK(add_constraints(parsed, env, refs, buffers, constraints));
  Model model = Model::with_environment(std::move(parsed.problem_name), parsed.sense, env);
  model.set_objective(std::move(objective));
  model.set_constraints(std::move(constraints));
  return model;
}

Result<Model> read_model(std::string_view text, Origin origin) {
  OV_TRY(ParsedLp parsed, parse(text, origin));
  return build_model(std::move(parsed));
}

Result<Model> read_model_owned(std::string text, Origin origin) {
  OV_TRY(ParsedLp parsed, parse(text, origin));
  std::string().swap(text);
  return build_model(std::move(parsed));
}

Result<Model> read_model_file(const std::string& path) {
  Parser parser(Origin::File);
  // The lines are not counted ahead here: generated texts spend some 64
  // bytes per name. A guess too small makes the table grow; too large, it
  // costs the empty slots.
  if (struct stat st; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    parser.reserve_names(static_cast<std::size_t>(st.st_size) / 64);
    parser.expect_bytes(static_cast<std::size_t>(st.st_size));
  }
  Status parsing = ok_status();
  // The file is read to its end even once the parsing has stopped: a read
  // failure or a byte that is not UTF-8 anywhere in it is the reason given,
  // as when the file is read whole.
  OV_CHECK(translate::read_text_file_pieces(path, [&](std::string_view piece) {
    if (parsing.ok() && !parser.stopped()) parsing = parser.feed(piece);
  }));
  OV_CHECK(std::move(parsing));
  OV_TRY(ParsedLp parsed, parser.finish([&](std::size_t offset, const std::function<void(std::string_view)>& take) {
    std::size_t seen = 0;
    return translate::read_text_file_pieces(path, [&](std::string_view piece) {
      if (seen + piece.size() > offset) take(piece.substr(offset > seen ? offset - seen : 0));
      seen += piece.size();
    });
  }));
  return build_model(std::move(parsed));
}

}  // namespace ov::lp
