/*
 * Implements the variable registry. Names are checked against a byte table and bounds are
 * normalised per vtype. Each new record is appended to the ordered record map while its position
 * goes into the name index, which reads names back from the records through `name_at`. A name
 * lookup goes from hash to position in `names_` to record, so every append or erase must update
 * the index in step with `variables_`. Ids come from `next_id_`, which only grows and stops at
 * 2^32 to fit `VarId`. The bulk paths `insert_record_unchecked` and `from_indexed_records` skip
 * the checks that the add paths make.
 */
#include "core/environment/environment.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cmath>
#include <limits>

#include "core/util/sqids.h"

namespace ov {
namespace {

// Process-wide source of environment ids, starting at 0.
std::atomic<std::uint64_t> environment_counter{0};

// Cap on `next_id_`: 2^32 (4294967296) is the first value that no longer fits the 32-bit `VarId`,
// so ids run from 0 to 2^32 - 1.
constexpr std::uint64_t kIdSpace = std::uint64_t{1} << 32;

constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Letters, digits and '_', ',', '(' and ')'; `check_name` separately requires the first character
// to be a letter.
constexpr bool is_name_char(char c) {
  return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == ',' || c == '(' ||
         c == ')';
}

// `is_name_char` by byte, so the name check is one load per character.
constexpr std::array<bool, 256> kNameChars = [] {
  // Built at compile time; bytes 128 to 255 match none of the ranges, so their entries stay false.
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = is_name_char(static_cast<char>(b));
  return table;
}();

// A bound is whole when it is unbounded or its number has no fractional part; e.g. 3.0 passes,
// while 2.5 leaves 0.5 and fails.
bool is_whole(const Bound& b) {
  if (b.is_unbounded()) return true;
  double x = b.number();
  return x - std::trunc(x) == 0.0;  // false for NaN and the infinities
}

// Spin gets {-1, 1}; Integer and Real get [0, unbounded); Binary, InvertedBinary and any value not
// listed fall through to {0, 1}.
Bounds default_bounds(Vtype vtype) {
  switch (vtype) {
    case Vtype::Spin:
      return {Bound::value(-1), Bound::value(1)};
    case Vtype::Integer:
    case Vtype::Real:
      return {Bound::value(0), Bound::unbounded()};
    case Vtype::Binary:
    case Vtype::InvertedBinary:
      break;
  }
  return {Bound::value(0), Bound::value(1)};
}

Error variable_not_existing(VarId id) {
  return Error(ErrorKind::VariableNotExisting, std::to_string(id));
}

}  // namespace

// A relaxed `fetch_add` still hands each caller a distinct value, which is all an environment id
// needs.
std::uint64_t next_environment_id() {
  return environment_counter.fetch_add(1, std::memory_order_relaxed);
}

// Binary and Spin reject any request, even one with both sides unset. An unset lower side becomes
// 0, and an unset upper side becomes 1 for InvertedBinary and unbounded otherwise; e.g. Integer
// with only upper 10 gives [0, 10]. Only Integer checks that the sides are whole.
Result<Bounds> normalise_bounds(const std::optional<BoundsRequest>& requested, Vtype vtype) {
  if (!requested) return default_bounds(vtype);
  if (vtype == Vtype::Binary || vtype == Vtype::Spin) {
    return Error(ErrorKind::InvalidBounds,
                 "cannot set bounds for vtype " + std::string(to_text(vtype)));
  }
  Bounds b{requested->lower.value_or(Bound::value(0)),
           requested->upper.value_or(vtype == Vtype::InvertedBinary ? Bound::value(1)
                                                                    : Bound::unbounded())};
  if (vtype == Vtype::Integer) {
    bool lower_bad = !is_whole(b.lower);
    bool upper_bad = !is_whole(b.upper);
    if (lower_bad || upper_bad) {
      // E.g. lower 0.5 with upper 3 gives "Invalid lower bound for integer variable.".
      const char* which = lower_bad && upper_bad ? "lower and upper" : lower_bad ? "lower" : "upper";
      return Error(ErrorKind::InvalidBounds,
                   std::string("Invalid ") + which + " bound for integer variable.");
    }
  }
  return b;
}

std::pair<double, double> real_range(const Bounds& bounds) {
  constexpr double kMax = std::numeric_limits<double>::max();
  return {bounds.lower.is_unbounded() ? -kMax : bounds.lower.number(),
          bounds.upper.is_unbounded() ? kMax : bounds.upper.number()};
}

Result<std::pair<std::int64_t, std::int64_t>> integer_range(const Bounds& bounds) {
  // 2^63 as an exact double; only values in [-2^63, 2^63) are cast, so out-of-range numbers and
  // infinities become an error, not a cast.
  constexpr double kTwo63 = 9223372036854775808.0;
  auto side = [&](const Bound& b, std::int64_t unbounded) -> std::optional<std::int64_t> {
    if (b.is_unbounded()) return unbounded;
    double x = b.number();
    if (!(x >= -kTwo63 && x < kTwo63)) return std::nullopt;  // also rejects NaN
    return static_cast<std::int64_t>(x);
  };
  auto high = side(bounds.upper, std::numeric_limits<std::int64_t>::max());
  auto low = side(bounds.lower, std::numeric_limits<std::int64_t>::min());
  // A failure on either side gives the same single error; the pair is returned as (low, high),
  // although the upper side is read first.
  if (!high || !low) return Error(ErrorKind::RandomSampling, "unexpected bounds.");
  return std::pair{*low, *high};
}

// The leading '~' cannot pass `check_name`, so a name added through `add_variable` never collides
// with a partner name.
std::string inverted_name(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 1);
  out += '~';
  out += name;
  return out;
}

// Touches no id or name index; the record joins an environment only through one of the insert
// paths.
Result<VariableRecord> VariableRecord::make(std::string name, Vtype vtype,
                                            const std::optional<BoundsRequest>& bounds) {
  OV_TRY(Bounds b, normalise_bounds(bounds, vtype));
  return VariableRecord{b, vtype, std::nullopt, std::move(name)};
}

// Each construction draws a fresh id, so two separately built environments never compare equal
// under `eq`.
Environment::Environment() : id_(next_environment_id()) {}

// The records, the name index and the next id are copied together, so the copied positions still
// match the copied records; only the environment id is new.
Environment::Environment(CloneTag, const Environment& source)
    : variables_(source.variables_),
      names_(source.names_),
      id_(next_environment_id()),
      next_id_(source.next_id_) {}

Environment Environment::clone_with_new_id() const { return Environment(CloneTag{}, *this); }

// An empty name fails the first test before `name[0]` is read.
Status Environment::check_name(std::string_view name) {
  if (name.empty() || !is_ascii_letter(name[0])) {
    return Error(ErrorKind::VariableNameInvalid, std::string(name),
                 "must start with an alphabetic character.");
  }
  for (char c : name) {
    // Bytes of non-ASCII characters fail here too, as the characters they form would.
    if (!kNameChars[static_cast<unsigned char>(c)]) {
      return Error(ErrorKind::VariableNameInvalid, std::string(name),
                   "must only contain alphanumeric characters, '_', ',', ')' or '('");
    }
  }
  return ok_status();
}

Status Environment::check_name_free(std::string_view name) const {
  if (contains(name)) return Error(ErrorKind::VariableExists, std::string(name));
  return ok_status();
}

// The index entry is given position `variables_.size()`, the index the record takes once it is
// pushed. `push` checks neither the name nor the id space; its callers do.
VarId Environment::push(VariableRecord&& record, std::uint64_t name_hash) {
  // Callers have made sure that `next_id_ < kIdSpace`, so the narrowing to 32 bits loses nothing.
  auto id = static_cast<VarId>(next_id_);
  names_.insert(name_hash, variables_.size(), name_at());
  variables_.push_unchecked(id, std::move(record));
  ++next_id_;
  return id;
}

Result<VarId> Environment::add_variable(std::string_view name, Vtype vtype,
                                        const std::optional<BoundsRequest>& bounds) {
  // The name is hashed once here, so both entry points share one set of checks.
  return add_variable_hashed(name, names_.hash_of(name), vtype, bounds);
}

Result<VarId> Environment::add_variable_hashed(std::string_view name, std::uint64_t h, Vtype vtype,
                                               const std::optional<BoundsRequest>& bounds) {
  // The checks run in order: syntax, duplicate (reusing `h`), bounds, then id space. The first
  // failure is returned before anything changes.
  OV_CHECK(check_name(name));
  if (position_of(name, h)) return Error(ErrorKind::VariableExists, std::string(name));
  OV_TRY(Bounds b, normalise_bounds(bounds, vtype));
  // Once 2^32 ids have been handed out, every further add fails, even after removals, because ids
  // are never reused.
  if (next_id_ >= kIdSpace) {
    return Error(ErrorKind::Internal, "no variable ids left in this environment");
  }
  return push(VariableRecord{b, vtype, std::nullopt, std::string(name)}, h);
}

Result<VarId> Environment::add_variable_with_fallback(
    std::string_view name, Vtype vtype, const std::optional<BoundsRequest>& bounds,
    std::optional<std::span<const std::uint64_t>> numbers) {
  auto first = add_variable(name, vtype, bounds);
  // Success and every error other than VariableExists are returned unchanged.
  if (first.ok() || first.error().kind() != ErrorKind::VariableExists) return first;
  // `holder` backs the one-element span and must live until the encode call.
  std::uint64_t holder = 0;
  if (!numbers) {
    // The name was just reported as taken, so a miss here is routed to `fail_missing_value`.
    auto found = find_id(name);
    if (!found) fail_missing_value();
    holder = *found;
    numbers = std::span<const std::uint64_t>(&holder, 1);
  }
  auto suffix = sqids_encode(*numbers);
  if (!suffix) fail("short id encoder: reached max attempts to re-generate the ID");
  std::string fallback;
  fallback.reserve(name.size() + 1 + suffix->size());
  fallback += name;
  fallback += '_';
  fallback += *suffix;
  // The retry runs every check again; if the fallback name is taken too, its VariableExists error
  // is returned with no further retry.
  return add_variable(fallback, vtype, bounds);
}

// The partner is InvertedBinary with fixed bounds {0, 1}, and its `inverse` points back at `id`.
Result<VarId> Environment::insert_inverse(VarId id) {
  const VariableRecord* rec = variables_.find(id);
  if (rec == nullptr) fail_missing_value();
  if (rec->vtype != Vtype::Binary) {
    return Error(ErrorKind::InvalidInversion,
                 "vtype " + std::string(to_text(rec->vtype)) + " cannot be inverted");
  }
  std::string partner = inverted_name(rec->name);
  // A second call for the same variable fails here while its partner still holds the '~' name.
  OV_CHECK(check_name_free(partner));
  if (next_id_ >= kIdSpace) {
    return Error(ErrorKind::Internal, "no variable ids left in this environment");
  }
  // Read before `push` assigns it, so `push` returns this same value.
  VarId partner_id = static_cast<VarId>(next_id_);
  // The link is set only after every check has passed; the record is looked up again because `rec`
  // is read-only.
  variables_.find(id)->inverse = partner_id;
  std::uint64_t h = names_.hash_of(partner);
  return push(VariableRecord{{Bound::value(0), Bound::value(1)}, Vtype::InvertedBinary, id, std::move(partner)}, h);
}

// Unlike `push`, it hashes the name itself and leaves `next_id_` alone.
void Environment::insert_record_unchecked(VarId id, VariableRecord record) {
  names_.insert(names_.hash_of(record.name), variables_.size(), name_at());
  variables_.push_unchecked(id, std::move(record));
}

Environment Environment::from_indexed_records(std::vector<RecordEntry> records, PositionIndex names,
                                              std::uint64_t next_id) {
  // These checks exist only in builds without NDEBUG.
  assert(std::is_sorted(records.begin(), records.end(),
                        [](const RecordEntry& a, const RecordEntry& b) { return a.key < b.key; }));
  assert(records.empty() || next_id > records.back().key);
  Environment env;
  // Distinct ascending ids up to size - 1 are the positions themselves.
  const bool by_position = records.empty() || records.back().key + std::uint64_t{1} == records.size();
  env.variables_ = by_position ? Records::from_entries_keyed_by_position(std::move(records))
                               : Records::from_entries(std::move(records));
  // `names` is taken as given, so its positions must follow the order of `records`.
  env.names_ = std::move(names);
  env.next_id_ = next_id;
  return env;
}

void Environment::reserve(std::size_t additional) {
  // Room for the batch, but never less than doubling, so that many small
  // batches still grow the storage geometrically rather than by exact steps.
  const std::size_t room = static_cast<std::size_t>(
      std::min<std::uint64_t>(additional, next_id_ < kIdSpace ? kIdSpace - next_id_ : 0));
  // If the records already have room, the name index is left as it is too.
  if (size() + room <= variables_.capacity()) return;
  // E.g. size 1000 with room 10 reserves 2000; size 10 with room 1000 reserves 1010.
  const std::size_t target = std::max(size() + room, 2 * size());
  variables_.reserve(target);
  names_.reserve(target, name_at());
}

// Never lowers the counter, so ids already handed out stay unique; e.g. with `next_id_` 10,
// passing 5 keeps 10 and passing 42 sets 42.
void Environment::reserve_ids(std::uint64_t next_id) {
  if (next_id > next_id_) next_id_ = next_id;
}

Result<const VariableRecord*> Environment::get(VarId id) const {
  const VariableRecord* rec = variables_.find(id);
  if (rec == nullptr) return variable_not_existing(id);
  return rec;
}

// Unlike `get`, a missing id here is an internal failure, not an error result.
const VariableRecord& Environment::record(VarId id) const {
  const VariableRecord* rec = variables_.find(id);
  if (rec == nullptr) fail_unexpected_error(variable_not_existing(id));
  return *rec;
}

std::optional<VarId> Environment::find_id(std::string_view name) const {
  auto p = position_of(name, names_.hash_of(name));
  if (!p) return std::nullopt;
  // The index gives a position, and the id is the key of the record entry at that position.
  return variables_.at_index(*p).key;
}

Result<VarId> Environment::id_of(std::string_view name) const {
  auto id = find_id(name);
  if (!id) return Error(ErrorKind::VariableNotExisting, std::string(name));
  return *id;
}

Result<Vtype> Environment::vtype_of(std::string_view name) const {
  OV_TRY(VarId id, id_of(name));
  // Cannot miss, since `id_of` has just found this id.
  return record(id).vtype;
}

// A missing id goes to `fail_missing_key`. The index entry is erased first, while the record is
// still there for its name to be hashed and compared; the position and the current size are passed
// because later records move down one place.
void Environment::remove_variable(VarId id) {
  auto p = variables_.index_of(id);
  if (!p) fail_missing_key();
  // At either end of the records nothing moves, in the index or in the map.
  names_.erase_shifting(names_.hash_of(variables_.at_index(*p).value.name), *p, variables_.size(), name_at());
  (void)variables_.erase(id);
}

// One flag per id ever handed out, so each check takes constant time. An unknown or repeated id
// fails inside the loop, before anything is erased.
void Environment::remove_variables(std::span<const VarId> ids) {
  if (ids.empty()) return;
  std::vector<bool> marked(static_cast<std::size_t>(next_id_), false);
  for (VarId id : ids) {
    const VariableRecord* rec = variables_.find(id);
    // `rec` is tested first, so `marked[id]` is read only for a present id, which is always below
    // `next_id_`.
    if (rec == nullptr || marked[id]) fail_missing_key();
    marked[id] = true;
  }
  variables_.erase_if([&](const auto& e) { return marked[e.key]; });
  // The remaining records are re-indexed in one pass instead of erasing entries one by one.
  names_.rebuild(variables_.size(), name_at());
}

bool Environment::eq(const Environment& other) const {
  // Differing environment ids settle it at once, so a clone never equals its source.
  if (id_ != other.id_ || variables_.size() != other.variables_.size() ||
      next_id_ != other.next_id_) {
    return false;
  }
  // Records are matched by id, not by position, so their order does not matter.
  for (const auto& [id, rec] : variables_) {
    const VariableRecord* o = other.variables_.find(id);
    if (o == nullptr || o->name != rec.name || o->vtype != rec.vtype ||
        !(o->bounds == rec.bounds) || o->inverse != rec.inverse) {
      return false;
    }
  }
  // Each name index is derived from its records, so equal records mean equal name maps.
  return true;
}

}  // namespace ov
