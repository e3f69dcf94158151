// What the text readers share: the `Translation` error every refusal of a
// text becomes, the Unicode upper-casing of case-blind words, the byte order
// in which names become variables, the byte order mark a text may open with,
// and the walk over a text's lines. Nothing here keeps state between calls;
// every view handed out points into the caller's text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/prefault.h"
#include "error/result.h"

namespace ov::translate {

// A `Translation` error with `text`.
[[nodiscard]] Error translation_error(std::string text);
// A `Translation` error whose text is `pieces` in order.
[[nodiscard]] Error translation_error(std::initializer_list<std::string_view> pieces);

// The full Unicode upper case of `text` (root locale) into `out`, which is
// emptied first; plain ASCII never reaches ICU.
void upper_case(std::string_view text, std::string& out);
std::string upper_case(std::string_view text);

// The first eight bytes of `name` as a big-endian number, zero-padded, so
// that ordering the numbers orders the names by bytes except on ties.
std::uint64_t name_prefix(std::string_view name);

// The indices 0 .. n-1 ordered by the ascending byte order of their names
// (a name before every longer name it begins). `name_of(i)` gives name i as
// anything comparable to a `std::string_view`; it is read again only when
// two names share their first eight bytes.
// Packed: twelve bytes, not sixteen, a quarter less to page in and to move
// on each pass of the sort of a large name table.
struct [[gnu::packed]] PrefixKey {
  std::uint64_t prefix;
  std::uint32_t index;
};
// Orders the keys by prefix alone, keeping the order of equal prefixes; a
// long list by radix, a byte at a time, in time linear in its length.
void sort_by_prefix(std::vector<PrefixKey>& keys);

template <class NameOf>
std::vector<std::uint32_t> byte_order(std::uint32_t n, const NameOf& name_of) {
  using Key = PrefixKey;
  std::vector<Key> keys = prefaulted_vector<Key>(n);
  for (std::uint32_t i = 0; i < n; ++i) keys[i] = {name_prefix(name_of(i)), i};
  sort_by_prefix(keys);
  // Names sharing their first eight bytes are put in order among themselves.
  const auto by_name = [&](const Key& a, const Key& b) {
    return std::string_view(name_of(a.index)) < std::string_view(name_of(b.index));
  };
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i + 1;
    while (j < keys.size() && keys[j].prefix == keys[i].prefix) ++j;
    if (j - i > 1) std::sort(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(j), by_name);
    i = j;
  }
  std::vector<std::uint32_t> order = prefaulted_vector<std::uint32_t>(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = keys[i].index;
  return order;
}

// The lines of a text, split at each line feed with a carriage return
// directly before it removed, so both line-end conventions read alike. The
// last line needs no line feed; a text ending in one has no empty line after
// it, and the empty text has no line at all.
class LineIterator {
 public:
  explicit LineIterator(std::string_view text) : text_(text) {}

  // The next line into `line`, or false after the last one. Inline: it runs
  // once per line of a file, and is little more than its search.
  bool next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    const char* const begin = text_.data() + pos_;
    const void* nl = std::memchr(begin, '\n', text_.size() - pos_);
    const std::size_t length = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : text_.size() - pos_;
    line = std::string_view(begin, length);
    pos_ += length + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number_;
    return true;
  }
  // The 1-based number of the line last given (0 before the first).
  std::size_t line_number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

// The bytes of a UTF-8 byte order mark at the very start of a text (some
// editors write one), which the readers skip; one anywhere else is text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline std::size_t byte_order_mark_size(std::string_view text) {
  return text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
}

// The size of the pieces a text is read in: large enough that handing one
// over costs nothing, small enough to stay in cache while it is read.
// Exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpReadFile, and bench/core/translate/mps_reader_bench.cpp, BM_MpsReadFile (mean model, 2^20 rows).
inline constexpr std::size_t kTextPieceBytes = std::size_t{1} << 18;

// `text` handed to `take` in order, in pieces of whole lines (each ending in
// a line feed, but the text's last) of at most `bytes` bytes, a longer line
// alone: a text in memory read as a file is. The empty text makes no piece.
void for_each_piece(std::string_view text, std::size_t bytes, const std::function<void(std::string_view)>& take);

}  // namespace ov::translate
