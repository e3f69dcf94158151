// Writing and reading `SerEnvironment` in layout version 0.
#include "serializer/versions/v0/environment.h"

#include <algorithm>
#include <array>

#include "core/util/hash_ahead.h"
#include "core/util/large_buffer.h"
#include "serializer/wire/writer.h"

namespace ov {
namespace {

using serializer_detail::backed_at;
using serializer_detail::EnvironmentBuilder;
// One flag per variable for each side, but a number only where the bound is a value, so the number
// lists can be shorter than the flags; bounds (none, 5) then (1, none) give has_lower [0, 1] and
// lower [1]. The reader walks the numbers with their own cursors.
void push_bounds(const Bounds& b, std::vector<std::uint8_t>& has_lower, std::vector<std::uint8_t>& has_upper,
                 std::vector<double>& lower, std::vector<double>& upper) {
  has_lower.push_back(b.lower.is_value());
  if (b.lower.is_value()) lower.push_back(b.lower.number());
  has_upper.push_back(b.upper.is_value());
  if (b.upper.is_value()) upper.push_back(b.upper.number());
}

}  // namespace

void SerEnvironment::append_variable(std::uint32_t key, const VariableRecord& rec) {
  // Each kind keeps an id list and a name list in step, so the k-th id belongs with the k-th name;
  // only integers and reals also get bounds.
  switch (rec.vtype) {
    case Vtype::Binary:
      binary.push_back(key);
      binary_names.push_back(rec.name);
      break;
    case Vtype::InvertedBinary:
      inverted_binary.push_back(key);
      inverted_binary_names.push_back(rec.name);
      break;
    case Vtype::Spin:
      spin.push_back(key);
      spin_names.push_back(rec.name);
      break;
    case Vtype::Integer:
      integer.push_back(key);
      integer_names.push_back(rec.name);
      push_bounds(rec.bounds, integer_bounds_has_lower, integer_bounds_has_upper, integer_bounds_lower,
                  integer_bounds_upper);
      break;
    case Vtype::Real:
      real.push_back(key);
      real_names.push_back(rec.name);
      push_bounds(rec.bounds, real_bounds_has_lower, real_bounds_has_upper, real_bounds_lower, real_bounds_upper);
      break;
  }
}

SerEnvironment SerEnvironment::from_environment(const Environment& env) {
  SerEnvironment m;
  m.varcount = static_cast<std::uint32_t>(env.size());
  VarId highest = 0;
  VarId previous = 0;
  for (const auto& e : env.variables()) {
    const VarId id = e.key;
    const VariableRecord& rec = e.value;
    // Ids skipped between consecutive variables become ghosts: with ids 3 and 6, ghosts gets 1 and
    // 2 (previous starts at 0), then 4 and 5. Id 0 is never a ghost, and a smaller id than the
    // previous adds none.
    for (VarId g = previous + 1; g < id; ++g) m.ghosts.push_back(g);
    previous = id;
    highest = std::max(highest, id);
    m.append_variable(id, rec);
  }
  // One past the highest id; an empty environment also gives 1, since `highest` starts at 0.
  m.variables_len = static_cast<std::uint64_t>(highest) + 1;
  return m;
}

namespace {

// Layout 0 goes on with the id space and the inverted binaries.
constexpr auto kFields = std::tuple_cat(
    serializer_detail::environment_common_fields<SerEnvironment>(),
    std::tuple{wire::varint<SerEnvironment>(19, "variables_len", &SerEnvironment::variables_len),
               wire::packed<SerEnvironment>(20, "ghosts", &SerEnvironment::ghosts),
               wire::packed<SerEnvironment>(21, "inverted_binary", &SerEnvironment::inverted_binary),
               wire::texts<SerEnvironment>(22, "inverted_binary_names", &SerEnvironment::inverted_binary_names)});

// The reader's form of layout 0: the names as views.
struct ReadV0 : serializer_detail::EnvironmentLists {
  std::uint64_t variables_len = 0;
  std::vector<std::uint32_t> ghosts;
  std::vector<std::uint32_t> inverted_binary;
  std::vector<std::string_view> inverted_binary_names;
};
// The same field numbers and names as kFields, so the reader finds each list where the writer put
// it, with the names read as views.
constexpr auto kReadFields =
    std::tuple_cat(serializer_detail::environment_common_fields<ReadV0>(),
                   std::tuple{wire::varint<ReadV0>(19, "variables_len", &ReadV0::variables_len),
                              wire::packed<ReadV0>(20, "ghosts", &ReadV0::ghosts),
                              wire::packed<ReadV0>(21, "inverted_binary", &ReadV0::inverted_binary),
                              wire::texts<ReadV0>(22, "inverted_binary_names", &ReadV0::inverted_binary_names)});

}  // namespace

std::string SerEnvironment::encode_to_vec() const { return wire::encode_message(kFields, *this); }

namespace serializer_detail {

EnvironmentBuilder::EnvironmentBuilder(std::initializer_list<std::span<const std::uint32_t>> id_lists,
                                       std::size_t message_size)
    : message_size_(message_size) {
  std::size_t stored = 0;
  std::uint64_t highest = 0;
  // The total of ids and the highest id over all groups decide the storage; duplicates are counted
  // here and refused later on insertion.
  for (std::span<const std::uint32_t> ids : id_lists) {
    stored += ids.size();
    for (std::uint32_t id : ids) highest = std::max<std::uint64_t>(highest, id);
  }
  entries_.reserve(stored);
  advise_huge_pages_if_fresh(entries_.data(), stored * sizeof(Environment::RecordEntry));
  names_.reserve(stored, name_at());
  // A successful decoding leaves at most `message_size` ids unused below
  // its next id, so its highest id is below `stored + message_size`.
  use_direct_ = stored != 0 && highest < stored + static_cast<std::uint64_t>(message_size);
  // Slot id holds its entry's position plus one, 0 meaning empty: ids {0, 2} give three slots,
  // with slot 1 left at 0.
  if (use_direct_) direct_.assign(static_cast<std::size_t>(highest) + 1, 0);
}

Status EnvironmentBuilder::insert_hashed(VarId id, std::string_view name, std::uint64_t h,
                                         const VariableRecord& like) {
  const auto position = static_cast<std::uint32_t>(entries_.size());
  if (use_direct_) {
    // A direct table is sized by the highest stored id, so an id past it is refused as an input
    // index failure.
    if (id >= direct_.size()) fail_input_index(direct_.size(), id);
    // The id is checked before the name is inserted, so a refused duplicate id leaves no name
    // behind in the index.
    if (direct_[id] != 0) return wire::decoding_error("duplicate variable id: " + std::to_string(id));
  } else if (sparse_.contains(id)) {
    return wire::decoding_error("duplicate variable id: " + std::to_string(id));
  }
  // The name takes its slot before its record exists: the probe reads only
  // the names of earlier records.
  if (names_.insert_absent(name, h, position, name_at())) {
    return wire::decoding_error("duplicate variable name: '" + std::string(name) + "'");
  }
  if (use_direct_) {
    direct_[id] = position + 1;
  } else {
    sparse_.push_unchecked(id, position);
  }
  // True while ids arrive strictly increasing, which lets `finish` keep the entries in their order
  // without sorting.
  ascending_ = ascending_ && (entries_.empty() || entries_.back().key < id);
  next_ = std::max<std::uint64_t>(next_, static_cast<std::uint64_t>(id) + 1);
  // `position` was `entries_.size()` before this push, so it matches the slot the name index and
  // id table were given.
  entries_.emplace_back(id, like).value.name.assign(name);
  return ok_status();
}

Environment::RecordEntry* EnvironmentBuilder::find(std::string_view name) {
  auto p = names_.find(name, names_.hash_of(name), name_at());
  return p ? &entries_[*p] : nullptr;
}

std::vector<std::uint32_t> EnvironmentBuilder::id_order() const {
  std::vector<std::uint32_t> order;
  order.reserve(entries_.size());
  if (use_direct_) {
    // Walking the direct table in id order lists the positions already sorted by id, with no sort.
    for (std::uint32_t at : direct_) {
      if (at != 0) order.push_back(at - 1);
    }
  } else {
    for (std::uint32_t p = 0; p < entries_.size(); ++p) order.push_back(p);
    // Without a direct table, the positions are sorted by the ids of their entries.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return entries_[a].key < entries_[b].key; });
  }
  return order;
}

Result<Environment> EnvironmentBuilder::finish(std::uint64_t next_id) && {
  // The next id is at least one past the highest stored id, whatever the caller passes.
  const std::uint64_t next = std::max(next_id, next_);
  const std::uint64_t unused = next - entries_.size();
  // Unused ids are capped by the message size: 3 variables with next id 1000 leave 997 unused,
  // which a 500-byte message refuses.
  if (unused > message_size_) {
    return wire::decoding_error("variable ids leave " + std::to_string(unused) + " ids below " +
                                std::to_string(next) + " unused, more than the " + std::to_string(message_size_) +
                                " bytes of the message back");
  }
  std::vector<Environment::RecordEntry> records;
  // In ascending order the positions the name index holds are already final, so no renumbering is
  // needed.
  if (ascending_) {
    records = std::move(entries_);
  } else {
    const std::vector<std::uint32_t> order = id_order();
    std::vector<std::uint32_t> moved_to(order.size());
    records.reserve(order.size());
    for (std::uint32_t p : order) {
      // `moved_to` maps each old position to its new one, so the name index can be renumbered to
      // the sorted records.
      moved_to[p] = static_cast<std::uint32_t>(records.size());
      records.push_back(std::move(entries_[p]));
    }
    names_.renumber(moved_to);
  }
  return Environment::from_indexed_records(std::move(records), std::move(names_), next);
}

namespace {

// How many names of a group are hashed ahead of their insertion: enough
// lookups in flight to cover a miss in an index of a million names
// (bench/python/serializer_bench.py, decoding 10^6 variables).
constexpr std::size_t kHashAhead = 8;

// Inserts the group of `vtype`: the k-th id with the k-th name and
// `bounds_of(k)`, in order. The names are hashed `kHashAhead` ahead; a
// name the list lacks is not, so a short list fails where it did before.
// `bounds_of` returns null when the bounds are those of the last call.
template <class BoundsOf>
Status insert_group(EnvironmentBuilder& builder, Vtype vtype, const std::vector<std::uint32_t>& ids,
                    const std::vector<std::string_view>& names, BoundsOf bounds_of) {
  // A template record with the default bounds of `vtype`; each insertion copies it with its own id
  // and name.
  VariableRecord like{normalise_bounds(std::nullopt, vtype).expect_input(), vtype, {}, {}};
  const std::size_t named = std::min(ids.size(), names.size());
  auto ahead = hash_ahead<kHashAhead, std::uint64_t>(
      named, [&](std::size_t k, std::uint64_t& h) { h = builder.hash_ahead(names[k]); });
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::string_view name = backed_at(names, k);
    // A null result keeps the bounds of the previous variable in the template; `insert_plain`
    // always returns null, so its groups keep the defaults.
    if (const std::optional<Bounds> bounds = bounds_of(k)) like.bounds = *bounds;
    // Past `named` the name check above has failed already.
    const std::uint64_t h = ahead.take(k);
    // The first failing insertion ends the group and the whole decoding.
    OV_CHECK(builder.insert_hashed(ids[k], name, h, like));
  }
  return ok_status();
}

Status insert_bounded(EnvironmentBuilder& builder, Vtype vtype, const std::vector<std::uint32_t>& ids,
                      const std::vector<std::string_view>& names, const std::vector<std::uint8_t>& has_lower,
                      const std::vector<std::uint8_t>& has_upper, const std::vector<double>& lower,
                      const std::vector<double>& upper) {
  std::size_t next_lower = 0;
  std::size_t next_upper = 0;
  // Each number cursor moves only when its flag is set: flags [0, 1, 1] read lower[0] for k = 1
  // and lower[1] for k = 2.
  return insert_group(builder, vtype, ids, names, [&](std::size_t k) -> std::optional<Bounds> {
    BoundsRequest req{Bound::unbounded(), Bound::unbounded()};
    if (backed_at(has_lower, k)) req.lower = Bound::value(backed_at(lower, next_lower++));
    if (backed_at(has_upper, k)) req.upper = Bound::value(backed_at(upper, next_upper++));
    // Bounds that fail normalisation fail as input.
    return normalise_bounds(req, vtype).expect_input();
  });
}

// A group of variables of `vtype` without bounds.
Status insert_plain(EnvironmentBuilder& builder, Vtype vtype, const std::vector<std::uint32_t>& ids,
                    const std::vector<std::string_view>& names) {
  return insert_group(builder, vtype, ids, names, [](std::size_t) { return std::optional<Bounds>(); });
}

}  // namespace

Status insert_typed_groups(EnvironmentBuilder& builder, const EnvironmentLists& m) {
  // Groups are inserted in a fixed order, and that order sets the entries' positions before
  // `finish` sorts them by id.
  OV_CHECK(insert_plain(builder, Vtype::Spin, m.spin, m.spin_names));
  OV_CHECK(insert_bounded(builder, Vtype::Integer, m.integer, m.integer_names, m.integer_bounds_has_lower,
                          m.integer_bounds_has_upper, m.integer_bounds_lower, m.integer_bounds_upper));
  OV_CHECK(insert_bounded(builder, Vtype::Real, m.real, m.real_names, m.real_bounds_has_lower,
                          m.real_bounds_has_upper, m.real_bounds_lower, m.real_bounds_upper));
  return ok_status();
}

}  // namespace serializer_detail

Result<Environment> SerEnvironment::decode_v0(std::string_view bytes) {
  ReadV0 m;
  OV_CHECK(wire::read_message(bytes, serializer_detail::kEnvironmentMessage, kReadFields, m));

  // `variables_len` is not read: the storage is sized by the stored ids.
  EnvironmentBuilder builder({m.binary, m.inverted_binary, m.spin, m.integer, m.real}, bytes.size());
  OV_CHECK(serializer_detail::insert_plain(builder, Vtype::Binary, m.binary, m.binary_names));
  // Inverted binaries share a single set of default bounds.
  const Bounds zero_one = normalise_bounds(std::nullopt, Vtype::InvertedBinary).expect_input();
  for (std::size_t k = 0; k < m.inverted_binary.size(); ++k) {
    const std::string_view name = backed_at(m.inverted_binary_names, k);
    const VarId id = m.inverted_binary[k];
    OptionalVarId inverse;
    // Pairs are restored by name; only a binary without a partner can be one.
    if (!name.empty() && name[0] == '~') {
      if (Environment::RecordEntry* partner = builder.find(name.substr(1))) {
        VariableRecord& p = partner->value;
        if (p.vtype == Vtype::Binary && !p.inverse && partner->key != id) {
          p.inverse = id;
          inverse = partner->key;
        }
      }
    }
    OV_CHECK(builder.insert(id, name, Vtype::InvertedBinary, zero_one, inverse));
  }
  OV_CHECK(serializer_detail::insert_typed_groups(builder, m));
  // Passing 0 makes the next id one past the highest stored id, since the stored `variables_len`
  // is not read.
  return std::move(builder).finish(0);
}

}  // namespace ov
