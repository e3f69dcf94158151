// What the LP expression readers share: the scanner (tokenizer.cpp), the
// evaluator (evaluator.cpp) and the reader of plain linear text
// (linear_reader.cpp) read names and numbers alike, intern names through
// the same queue, and finish an expression's buffered terms the same way.
// Nothing here is for use outside them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "translate/model/lp/tokens.h"
#include "translate/model/text_reader.h"

namespace ov::lp::scan {

inline Error nesting_error() {
  return translate::translation_error("LP expression nested deeper than " + std::to_string(kMaxNesting) +
                                      " levels of parentheses or brackets");
}

inline bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Every byte value has an entry (false from 0x80 on), so that a loop over
// plain names needs no test for the end of ASCII.
inline constexpr auto kAsciiIdentContinue = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 128; ++c) {
    table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return table;
}();

// The end of the run of plain name bytes (ASCII letters, digits, '_') that
// starts at `i`: sixteen bytes at a time while that many remain.
inline std::size_t plain_name_end(const char* s, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // Signed compares: bytes from 0x80 on are negative and fall in no range.
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    const __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), under)));
    if (mask != 0xFFFF) return i + static_cast<std::size_t>(__builtin_ctz(~mask));
    i += 16;
  }
#endif
  while (i < n && kAsciiIdentContinue[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}

// Where the number starting at `i` ends, as the scanner reads one: digits
// and points, then an exponent written against them. Not well formed with
// more than one point or no digit; then it ends before any exponent.
struct NumberSpan {
  std::size_t end;
  bool well_formed;
};
inline NumberSpan number_span(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  std::size_t j = i;
  std::size_t points = 0;
  std::size_t digits = 0;
  for (; j < n && (is_ascii_digit(static_cast<unsigned char>(s[j])) || s[j] == '.'); ++j) {
    if (s[j] == '.') {
      ++points;
    } else {
      ++digits;
    }
  }
  if (points > 1 || digits == 0) return {j, false};
  if (j < n && (s[j] == 'e' || s[j] == 'E')) {
    std::size_t k = j + 1;
    if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < n && is_ascii_digit(static_cast<unsigned char>(s[k]))) {
      while (k < n && is_ascii_digit(static_cast<unsigned char>(s[k]))) ++k;
      j = k;
    }
  }
  return {j, true};
}

// Identifiers whose names miss the table's guesses wait here for a few more
// of them, their index slots loading meanwhile, so that the cache misses of a
// run of new names overlap. They are interned oldest first: indices keep the
// order of first sight. Whatever waits is interned when the reading ends, on
// every path, so the table holds the same names as with plain interning.
// `Place` puts a name's index where the reader wants it: `place(slot, index)`
// with the slot the name was added with (a token, or a buffered term).
template <class Place>
class DeferredNames {
 public:
  DeferredNames(NameTable& names, Place place) : names_(names), place_(place) {}
  DeferredNames(const DeferredNames&) = delete;
  DeferredNames& operator=(const DeferredNames&) = delete;
  ~DeferredNames() { flush(); }

  void add(std::size_t slot, std::string_view name, std::size_t hint) {
    if (count_ == kDepth) resolve_oldest();
    const std::uint64_t h = names_.hash_of(name);
    names_.prefetch(h);
    ring_[(head_ + count_) % kDepth] = {slot, name.data(), name.size(), hint, h};
    ++count_;
  }
  void flush() {
    while (count_ > 0) resolve_oldest();
  }
  // When the last name interned was one the table knew, the names waiting
  // are most likely known ones too (a row over columns named before, whose
  // first name missed the guesses): interned now, so that the table's guess
  // of the next name in order of first sight can hold again, rather than
  // every later name missing it and being hashed in its turn. Whether any
  // waited.
  bool settle_known_run() {
    if (count_ == 0 || !last_known_) return false;
    flush();
    return true;
  }
  // The slot given up: the newest name, if it waits for that slot, is still
  // interned in its turn but placed nowhere.
  void forget(std::size_t slot) {
    if (count_ == 0) return;
    Waiting& newest = ring_[(head_ + count_ - 1) % kDepth];
    if (newest.slot == slot) newest.slot = kNowhere;
  }

 private:
  // Plain fields without initialisers: a queue is made for every expression
  // read, and only the entries queued are ever read.
  struct Waiting {
    std::size_t slot;
    const char* data;
    std::size_t size;
    std::size_t hint;
    std::uint64_t hash;
  };
  // Exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpParse (mean model: the objective names 2^20 new columns).
  static constexpr std::size_t kDepth = 16;
  static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

  void resolve_oldest() {
    const Waiting& w = ring_[head_];
    const std::size_t known = names_.size();
    const std::uint32_t at = names_.intern_hashed(std::string_view(w.data, w.size), w.hint, w.hash);
    last_known_ = at < known;
    if (w.slot != kNowhere) place_(w.slot, at);
    head_ = (head_ + 1) % kDepth;
    --count_;
  }

  NameTable& names_;
  Place place_;
  Waiting ring_[kDepth];
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool last_known_ = false;
};


// The steps of `finish_into` past the usual row of two terms (evaluator.cpp).
void drop_zero_higher_order(Expression& sum);
// With `keep_zero`, a sum that comes to 0 is stored, as the core's additions store it.
void finish_linear(Expression& sum, detail::TermBuffers& buf, bool keep_zero);
void finish_quadratic(Expression& sum, detail::TermBuffers& buf, bool keep_zero);

// The usual row of two linear terms and nothing else, as `finish_linear`
// leaves it; whether the buffer was one.
inline bool finish_pair(Expression& sum, const detail::TermBuffers& buf) {
  if (buf.linear.size() != 2 || !buf.quadratic.empty()) return false;
  OneVarTerm a = buf.linear[0];
  OneVarTerm b = buf.linear[1];
  Linear& lin = sum.linear();
  if (a.idx == b.idx) {
    if (const double total = a.bias + b.bias; !is_zero(total)) lin.append_sorted(a.idx, total);
    return true;
  }
  if (b.idx < a.idx) std::swap(a, b);
  lin.append_sorted(a.idx, a.bias);
  lin.append_sorted(b.idx, b.bias);
  return true;
}

// The buffered terms of `buf` sorted by id, equal ids summed in their order of
// arrival, into `sum`, in place. A sum that comes to 0.0 is not stored: an
// expression has one model whether its terms are read as plain text or as a
// group, whose product with its factors leaves out what cancelled. Inline:
// every row read passes through it, most of them rows of two terms.
inline void finish_into(Expression& sum, detail::TermBuffers& buf) {
  if (sum.higher_order()) drop_zero_higher_order(sum);
  if (finish_pair(sum, buf)) return;
  finish_linear(sum, buf, false);
  if (!buf.quadratic.empty()) finish_quadratic(sum, buf, false);
}

}  // namespace ov::lp::scan
