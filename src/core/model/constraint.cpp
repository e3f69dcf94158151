// Constraint construction, the name rule and the two equalities. Generated
// names come from one process-wide atomic counter that starts at 0 and is
// never reset, so they are unique within the process; only a successful
// unnamed construction draws from it. The name rule reads Unicode character
// data (the Alphabetic property and the full lower-case mapping) from ICU.
#include "core/model/constraint.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace ov {
namespace {

std::atomic<std::uint64_t> g_constraint_counter{0};

constexpr std::string_view kForbiddenPrefixes[] = {"inf", "nan"};

Error name_error(std::string text) { return Error(ErrorKind::ConstraintNameInvalid, std::move(text)); }

bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The full lower-case form of `s` (root locale, so no language-specific
// rules). Only reached for names with a non-ASCII character among their
// first three bytes.
std::string lower_case(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
  if (U_FAILURE(status)) fail(std::string("cannot open the case map: ") + u_errorName(status));
  const auto len = static_cast<std::int32_t>(s.size());
  std::string out(s.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    std::int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()), s.data(),
                                          len, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) fail(std::string("cannot lower-case a name: ") + u_errorName(status));
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  fail("cannot lower-case a name: the output kept growing");
}

// `has_forbidden_prefix` for a name that does not start with three ASCII
// bytes: kept out of line, since it lower-cases through ICU.
[[gnu::noinline]] bool has_forbidden_prefix_decoded(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return false;  // shorter than any forbidden prefix
  std::string lower = lower_case(s);
  for (std::string_view p : kForbiddenPrefixes) {
    if (std::string_view(lower).substr(0, p.size()) == p) return true;
  }
  return false;
}

// Whether `s`, lower-cased, begins with a forbidden prefix.
inline bool has_forbidden_prefix(std::string_view s) {
  if (s.size() >= 3) {
    const auto a = static_cast<unsigned char>(s[0]);
    const auto b = static_cast<unsigned char>(s[1]);
    const auto c = static_cast<unsigned char>(s[2]);
    if ((a | b | c) < 0x80) {
      // An ASCII character lower-cases to one ASCII character, whatever follows.
      const auto lower = [](unsigned char x) { return static_cast<char>(x >= 'A' && x <= 'Z' ? x | 0x20 : x); };
      const char head[3] = {lower(a), lower(b), lower(c)};
      static_assert(std::all_of(std::begin(kForbiddenPrefixes), std::end(kForbiddenPrefixes),
                                [](std::string_view p) { return p.size() == 3; }));
      for (std::string_view p : kForbiddenPrefixes) {
        if (head[0] == p[0] && head[1] == p[1] && head[2] == p[2]) return true;
      }
      return false;
    }
  }
  return has_forbidden_prefix_decoded(s);
}

// The common name: at least three ASCII bytes, a letter first, no
// forbidden prefix. Anything else takes the full rule.
bool plainly_valid(std::string_view s) {
  if (s.size() < 3) return false;
  const auto a = static_cast<unsigned char>(s[0]);
  const auto b = static_cast<unsigned char>(s[1]);
  const auto c = static_cast<unsigned char>(s[2]);
  if ((a | b | c) >= 0x80 || !is_ascii_letter(a)) return false;
  // Inlined, the forbidden-prefix check repeats none of these tests.
  return !has_forbidden_prefix(s);
}

// The whole rule, for the names `plainly_valid` leaves; kept out of line so
// that the common check stays a short call.
[[gnu::noinline]] Status check_name_fully(std::string_view s) {
  if (s.empty()) return name_error("constraint names cannot be empty strings");

  const auto first = static_cast<unsigned char>(s[0]);
  bool alphabetic;
  std::string_view first_char;
  if (first < 0x80) {
    alphabetic = is_ascii_letter(first);
    first_char = s.substr(0, 1);
  } else {
    std::int32_t i = 0;
    UChar32 c;
    U8_NEXT(s.data(), i, static_cast<std::int32_t>(s.size()), c);
    // An ill-formed sequence decodes as negative: not a character at all.
    alphabetic = c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
    first_char = c >= 0 ? s.substr(0, static_cast<std::size_t>(i)) : std::string_view("\xEF\xBF\xBD");
  }
  if (!alphabetic) {
    std::string text = "constraint names must start with an alphabetical character, is ";
    text += first_char;
    return name_error(std::move(text));
  }

  if (has_forbidden_prefix(s)) {
    std::string text = "constraint names cannot start with one of '";
    for (std::size_t i = 0; i < std::size(kForbiddenPrefixes); ++i) {
      if (i > 0) text += ", ";
      text += kForbiddenPrefixes[i];
    }
    text += "', is ";
    text += s;
    return name_error(std::move(text));
  }
  return ok_status();
}

}  // namespace

Status Constraint::check_name(std::optional<std::string_view> name) {
  if (!name || plainly_valid(*name)) return ok_status();
  return check_name_fully(*name);
}

double Constraint::move_constant(Expression& lhs, double rhs) {
  const double c = lhs.offset();
  // c - c would leave NaN for an infinite constant; the whole constant goes
  // to the right, so x - inf <= 10 holds for every finite x.
  lhs.set_offset(0.0);
  return rhs - c;
}

Result<Constraint> Constraint::make(Expression lhs, Comparator comparator, std::optional<std::string> name,
                                    double rhs) {
  OV_CHECK(check_name(name));
  const double moved = move_constant(lhs, rhs);
  if (name) return Constraint(std::move(lhs), moved, comparator, std::move(*name), false);
  const std::uint64_t n = g_constraint_counter.fetch_add(1, std::memory_order_relaxed);
  return Constraint(std::move(lhs), moved, comparator, "c" + std::to_string(n), true);
}

Status Constraint::set_name(std::string name) {
  OV_CHECK(check_name(std::string_view(name)));
  set_name_unchecked(std::move(name));
  return ok_status();
}

bool Constraint::equal_contents(const Constraint& a, const Constraint& b) {
  return Expression::equal_contents(a.lhs_, b.lhs_) && a.rhs_ == b.rhs_ && a.comparator_ == b.comparator_;
}

bool Constraint::equal_terms_by_name(const Constraint& a, const Constraint& b) {
  return Expression::equal_terms_by_name(a.lhs_, b.lhs_) && a.rhs_ == b.rhs_ && a.comparator_ == b.comparator_;
}

bool Constraint::eq(const Constraint& a, const Constraint& b) {
  return Expression::is_equal(a.lhs_, b.lhs_) && a.rhs_ == b.rhs_ && a.comparator_ == b.comparator_ &&
         a.name_ == b.name_;
}

Constraint Constraint::clone_with_environment(SharedEnvironment env) const {
  Constraint copy = *this;
  copy.lhs_.replace_env(std::move(env));
  return copy;
}

}  // namespace ov
