/*
 * Turns lists of ids into text keys and back: sorted ascending, in decimal, joined by '-'. It also
 * keeps the higher-order biases in an insertion-ordered map from those keys. Writers go through
 * entry or entry_by_key, which create a missing key with 0.0, while get and get_by_key answer 0.0
 * for a missing key without inserting it. A malformed key part ends in fail, with a message naming
 * the kind of error.
 */
#include "core/expression/term/higher_order.h"

#include <algorithm>
#include <charconv>

#include "core/expression/term/linear.h"
#include "error/error.h"
#include "error/internal_failure.h"

namespace ov {
namespace higher_order {
namespace {

[[noreturn]] void fail_parse(std::string_view kind) {
  std::string text = "unexpected error result: ParseIntError { kind: ";
  text += kind;
  text += " }";
  fail(text);
}

// Takes an optional '+' and then digits only. The bound is checked after every digit, so
// "4294967296" fails as PosOverflow at its last digit, and the 64-bit accumulator never wraps.
VarId parse_part(std::string_view part) {
  // An empty part comes from an empty key, a doubled dash ("1--2") or a trailing dash.
  if (part.empty()) fail_parse("Empty");
  if (part[0] == '+') {
    part.remove_prefix(1);
    if (part.empty()) fail_parse("InvalidDigit");
  }
  std::uint64_t v = 0;
  for (char c : part) {
    if (c < '0' || c > '9') fail_parse("InvalidDigit");
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) fail_parse("PosOverflow");
  }
  return static_cast<VarId>(v);
}

}  // namespace

std::string make_key(std::span<const VarId> ids) {
  std::vector<VarId> sorted(ids.begin(), ids.end());
  return make_key(std::move(sorted));
}

// Sorting makes the key independent of the ids' order: {3, 1, 3} gives "1-3-3".
std::string make_key(std::vector<VarId> ids) {
  std::sort(ids.begin(), ids.end());
  std::string key;
  key.reserve(ids.size() * 4);
  char buf[16];
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) key += '-';
    auto res = std::to_chars(buf, buf + sizeof buf, ids[i]);
    // to_chars writes no terminator; exactly the characters up to res.ptr are appended.
    key.append(buf, res.ptr);
  }
  return key;
}

void key_to_indices_into(std::string_view key, std::vector<VarId>& out) {
  out.clear();
  // A key without a dash gives one part: "7" gives [7], "1-3-3" gives [1, 3, 3].
  for (;;) {
    std::size_t dash = key.find('-');
    out.push_back(parse_part(key.substr(0, dash)));
    if (dash == std::string_view::npos) return;
    key.remove_prefix(dash + 1);
  }
}

std::vector<VarId> key_to_indices(std::string_view key) {
  std::vector<VarId> out;
  key_to_indices_into(key, out);
  return out;
}

}  // namespace higher_order

HigherOrder HigherOrder::with_capacity(std::size_t n) {
  HigherOrder h;
  h.entries_.reserve(n);
  return h;
}

double& HigherOrder::entry_by_key(std::string key) {
  // An existing key is found by view, with no insertion; push_unchecked relies on the miss just
  // established.
  if (double* b = entries_.find(std::string_view(key))) return *b;
  std::size_t idx = entries_.push_unchecked(std::move(key), 0.0);
  return entries_.at_index(idx).value;
}

double& HigherOrder::entry(std::span<const VarId> ids) { return entry_by_key(higher_order::make_key(ids)); }

double HigherOrder::get(std::span<const VarId> ids) const {
  return get_by_key(higher_order::make_key(ids));
}

double HigherOrder::get_by_key(std::string_view key) const {
  const double* b = entries_.find(key);
  return b ? *b : 0.0;
}

std::size_t HigherOrder::max_degree() const {
  // Each key is parsed to count its ids, reusing one buffer across entries.
  if (entries_.empty()) fail_missing_value();
  std::size_t best = 0;
  std::vector<VarId> ids;
  for (const auto& e : entries_) {
    higher_order::key_to_indices_into(e.key, ids);
    best = std::max(best, ids.size());
  }
  return best;
}

bool HigherOrder::has_nonzero() const {
  for (const auto& e : entries_) {
    if (e.value != 0.0) return true;
  }
  return false;
}

void HigherOrder::scale(double c) {
  // Zero drops every entry rather than keeping zero biases; any other c, NaN included, multiplies
  // each bias.
  if (c == 0.0) {
    entries_ = Map();
    return;
  }
  for (auto& e : entries_) e.value *= c;
}

void HigherOrder::negate() {
  // Moved into a fresh map; insertion order keeps the iteration order.
  Map fresh;
  fresh.reserve(entries_.size());
  for (auto& e : entries_) fresh.push_unchecked(std::move(e.key), -e.value);
  entries_ = std::move(fresh);
}

void HigherOrder::write_debug(std::string& out) const {
  out += "HigherOrder { entries: {";
  bool first = true;
  for (const auto& e : entries_) {
    if (!first) out += ", ";
    first = false;
    write_debug_string(out, e.key);
    out += ": ";
    write_debug_f64(out, e.value);
  }
  out += "} }";
}

}  // namespace ov
