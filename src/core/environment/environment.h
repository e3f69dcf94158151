// The registry of one model's variables: ids handed out in creation order and
// never reused, one record per variable (name, type, bounds, inverse partner)
// kept in insertion order, lookups by id and by name, the naming and bounds
// rules, and inverse partners of binary variables. Every environment carries a
// process-unique id; equal ids mean the same environment. No lock of its own:
// it lives inside a `SharedEnvironment`, whose lock its callers hold.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/environment/optional_id.h"
#include "core/types.h"
#include "core/util/ordered_map.h"
#include "core/util/position_index.h"
#include "error/result.h"

namespace ov {

using VarId = std::uint32_t;

// The small fields sit in the tail padding of the bounds (each side is a
// flag beside a double), so a record takes 64 bytes rather than 80.
struct VariableRecord {
  [[no_unique_address]] Bounds bounds;
  Vtype vtype;
  OptionalVarId inverse;
  std::string name;

  // A record without inverse; checks the bounds only, not the name.
  static Result<VariableRecord> make(std::string name, Vtype vtype,
                                     const std::optional<BoundsRequest>& bounds);
};
static_assert(sizeof(VariableRecord) <= 64, "a variable record outgrew its cache line");

// The defaults of `vtype` when no bounds are requested; otherwise fills the
// unset sides and checks them.
Result<Bounds> normalise_bounds(const std::optional<BoundsRequest>& requested, Vtype vtype);

// Ranges for random draws: unbounded sides become the extreme finite doubles.
std::pair<double, double> real_range(const Bounds& bounds);
// Unbounded sides become the extreme 64-bit integers; values are truncated
// toward zero and must lie in [-2^63, 2^63).
Result<std::pair<std::int64_t, std::int64_t>> integer_range(const Bounds& bounds);

// The name of a binary variable's inverse partner: "~" and the name.
std::string inverted_name(std::string_view name);

class Environment {
  // Ids are handed out densely, so they index their positions directly.
  using Records = OrderedMap<VarId, VariableRecord, SeededHash<VarId>, true>;

 public:
  using RecordEntry = Records::Entry;

  // An empty environment with the next id of the process-wide counter.
  Environment();
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  Environment(Environment&&) = default;
  Environment& operator=(Environment&&) = default;

  std::uint64_t id() const { return id_; }
  // The id the next new variable receives; it only grows.
  std::uint64_t next_id() const { return next_id_; }
  std::size_t size() const { return variables_.size(); }
  // Records in insertion order, with their ids.
  const auto& variables() const { return variables_; }

  Result<VarId> add_variable(std::string_view name, Vtype vtype,
                             const std::optional<BoundsRequest>& bounds);
  // For a batch of names known ahead: `name_hash` hashes a name once,
  // `prefetch_name` starts loading where it is looked for, and
  // `add_variable_hashed` is `add_variable` with `h == name_hash(name)`.
  std::uint64_t name_hash(std::string_view name) const { return names_.hash_of(name); }
  void prefetch_name(std::uint64_t h) const { names_.prefetch(h); }
  Result<VarId> add_variable_hashed(std::string_view name, std::uint64_t h, Vtype vtype,
                                    const std::optional<BoundsRequest>& bounds);
  // On a taken name, retries once under the name, "_" and the short id of
  // `numbers` (by default the id of the variable holding the name).
  Result<VarId> add_variable_with_fallback(std::string_view name, Vtype vtype,
                                           const std::optional<BoundsRequest>& bounds,
                                           std::optional<std::span<const std::uint64_t>> numbers = {});
  // Creates the inverted partner of a binary variable that has none yet.
  Result<VarId> insert_inverse(VarId id);
  // Appends a decoded record under its stored id. The caller checks that the
  // id and name are free and advances `next_id` with `reserve_ids`.
  void insert_record_unchecked(VarId id, VariableRecord record);
  // The environment of `records`, in ascending id order with distinct ids
  // and names, whose name index `names` already holds each record's name at
  // its position, and whose next id is `next_id`, above every id: an
  // environment built in bulk (decoding) without hashing a name again.
  static Environment from_indexed_records(std::vector<RecordEntry> records, PositionIndex names,
                                          std::uint64_t next_id);
  void reserve_ids(std::uint64_t next_id);
  // Makes room for `additional` more variables (a batch whose size is known),
  // capped by the ids left; only storage changes, nothing observable.
  void reserve(std::size_t additional);
  // Maps the room of the next `additional` records ahead of a batch of that
  // many, after `reserve`: in one step rather than page by page as they fill.
  void prefault_records(std::size_t additional) { variables_.prefault_entries(additional); }
  // How many records `prefault_stretch` maps at a time (some 300 KB). A
  // 1000 x 1000 grid spends about a tenth less with it
  // (bench/python/model_bench.py, add_variables 1000x1000; also exercised by
  // bench/core/translate/lp_reader_bench.cpp, BM_LpBuild).
  static constexpr std::size_t kRecordStretch = 4096;
  // Called before the `at`-th record of a batch of `count` (after `reserve`):
  // when `at` begins a stretch, maps that stretch's room, one request per
  // stretch just before it is written, while its cleared pages are still in
  // the cache (mapped all at once, the first pages would have left it).
  void prefault_stretch(std::size_t at, std::size_t count) {
    if (at % kRecordStretch == 0) prefault_records(std::min(kRecordStretch, count - at));
  }

  Result<const VariableRecord*> get(VarId id) const;
  const VariableRecord* find(VarId id) const { return variables_.find(id); }
  // For ids the caller has just obtained from this environment.
  const VariableRecord& record(VarId id) const;
  Result<VarId> id_of(std::string_view name) const;
  std::optional<VarId> find_id(std::string_view name) const;
  Result<Vtype> vtype_of(std::string_view name) const;
  bool contains(std::string_view name) const { return position_of(name, names_.hash_of(name)).has_value(); }

  // Removes the variable, keeping the order of the others; its id is never
  // handed out again and a partner keeps its link to it.
  void remove_variable(VarId id);
  // The same for many variables, in one pass over the records; every id
  // must be present and listed once.
  void remove_variables(std::span<const VarId> ids);

  // Same variables, ids, order, links and next id under a new environment id.
  Environment clone_with_new_id() const;
  // Full equality: ids, records, name map and next id (not the order).
  bool eq(const Environment& other) const;

  static Status check_name(std::string_view name);

 private:
  struct CloneTag {};
  Environment(CloneTag, const Environment& source);

  Status check_name_free(std::string_view name) const;
  // The position of the record named `name` (of hash `h`) among the records.
  // Reads the name at a position of the records, for the name index.
  struct NameAt {
    const Environment* env;
    const std::string& operator()(std::size_t p) const { return env->variables_.at_index(p).value.name; }
  };
  NameAt name_at() const { return NameAt{this}; }
  std::optional<std::size_t> position_of(std::string_view name, std::uint64_t h) const {
    return names_.find(name, h, name_at());
  }
  VarId push(VariableRecord&& record, std::uint64_t name_hash);

  Records variables_;
  // Positions in `variables_` by name; the names are the records' own.
  PositionIndex names_;
  std::uint64_t id_;
  std::uint64_t next_id_ = 0;
};

// Draws the next environment id of the process.
std::uint64_t next_environment_id();

}  // namespace ov
