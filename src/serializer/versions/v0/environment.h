// `SerEnvironment` in layout version 0, the one layout environments are
// written in: the variables grouped by type (ids, names, and for integer and
// real variables the bounds), the id space (`variables_len`, `ghosts`) and
// the inverted binaries with their names. The reader builds a new
// environment with a new environment id; its next id is always above every
// stored id, so a decoded environment never hands out a live id again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment/environment.h"
#include "core/util/ordered_map.h"
#include "core/util/position_index.h"
#include "error/result.h"
#include "serializer/wire/fields.h"

namespace ov {

namespace serializer_detail {

// The fields 2 to 18, alike in both layouts: the ids of each type with their
// names, and the bounds of integer and real variables. The writer holds the
// names as strings; the readers hold views into the message's bytes, which
// outlive the reading, so that each name is copied once, into its
// variable's record.
template <class Name>
struct EnvironmentGroups {
  std::uint32_t varcount = 0;
  std::vector<std::uint32_t> binary;
  std::vector<std::uint32_t> spin;
  std::vector<std::uint32_t> integer;
  std::vector<std::uint32_t> real;
  std::vector<Name> binary_names;
  std::vector<Name> spin_names;
  std::vector<Name> integer_names;
  std::vector<Name> real_names;
  std::vector<std::uint8_t> integer_bounds_has_lower;
  std::vector<std::uint8_t> integer_bounds_has_upper;
  std::vector<double> integer_bounds_lower;
  std::vector<double> integer_bounds_upper;
  std::vector<std::uint8_t> real_bounds_has_lower;
  std::vector<std::uint8_t> real_bounds_has_upper;
  std::vector<double> real_bounds_lower;
  std::vector<double> real_bounds_upper;
};
using EnvironmentLists = EnvironmentGroups<std::string_view>;

}  // namespace serializer_detail

struct SerEnvironment : serializer_detail::EnvironmentGroups<std::string> {
  std::uint64_t variables_len = 0;
  std::vector<std::uint32_t> ghosts;
  std::vector<std::uint32_t> inverted_binary;
  std::vector<std::string> inverted_binary_names;

  // The caller holds the environment's read lock.
  static SerEnvironment from_environment(const Environment& env);
  // Appends one variable to the lists of its type, under `key` (its id in the
  // message; its rank among the sorted ids in the hash's canonical form).
  void append_variable(std::uint32_t key, const VariableRecord& rec);
  std::string encode_to_vec() const;
  static Result<Environment> decode_v0(std::string_view bytes);
};

namespace serializer_detail {

// Gathers the records of a decoded environment in the message's order,
// rejecting a repeated id or name (an environment maps each to one
// variable), and assembles the environment in ascending id order. Each name
// is hashed once, into the name index the environment keeps; the records
// are reordered by id at the end, and the index follows them.
class EnvironmentBuilder {
 public:
  // `id_lists` are every list of ids the message stores (they size the
  // storage, and their highest id bounds the ids inserted); `message_size`
  // is the size of the message in bytes.
  EnvironmentBuilder(std::initializer_list<std::span<const std::uint32_t>> id_lists, std::size_t message_size);

  // Adds the variable `id` with the record made of the other arguments.
  // `id` is one of the ids of `id_lists`; `bounds` are normalised for
  // `vtype`.
  Status insert(VarId id, std::string_view name, Vtype vtype, const Bounds& bounds, OptionalVarId inverse = {}) {
    return insert_hashed(id, name, names_.hash_of(name), VariableRecord{bounds, vtype, inverse, {}});
  }
  // `insert` with `h`, the hash `hash_ahead` gave for `name`, and the record
  // `like` but for its name (left empty). A group passes one record for
  // all its variables: copied into place from a record long written, the
  // fields are not read back through the store buffer at a stall, as those
  // of a record built for each call were.
  Status insert_hashed(VarId id, std::string_view name, std::uint64_t h, const VariableRecord& like);
  // The hash of a name about to be inserted, its slot of the name index
  // loaded meanwhile: a group hashes its names a few insertions ahead, so
  // that the cache misses of its lookups overlap rather than follow each
  // other. Exercised by bench/python/serializer_bench.py (decoding 10^6
  // variables); not measured alone.
  std::uint64_t hash_ahead(std::string_view name) const {
    const std::uint64_t h = names_.hash_of(name);
    names_.prefetch(h);
    return h;
  }
  // The entry of an already inserted name, valid until the next insertion.
  Environment::RecordEntry* find(std::string_view name);

  // The environment, with its next id at least `next_id` and above every
  // stored id. Ids below the next id that no variable holds must be backed by
  // the message: at most one per byte of its `message_size` bytes, else a
  // `Decoding` error. (The writer lists each such id but 0 in `ghosts`, a
  // byte or more apiece, so its own messages always pass; a handful of bytes
  // can otherwise claim an id of 2^32 - 1, and every later encoding would
  // list the billions of ids below it.)
  Result<Environment> finish(std::uint64_t next_id) &&;

 private:
  struct NameAt {
    const std::vector<Environment::RecordEntry>* entries;
    const std::string& operator()(std::size_t p) const { return (*entries)[p].value.name; }
  };
  NameAt name_at() const { return NameAt{&entries_}; }
  // The positions of `entries_` in ascending id order.
  std::vector<std::uint32_t> id_order() const;

  std::size_t message_size_;
  std::vector<Environment::RecordEntry> entries_;
  PositionIndex names_;
  // Position + 1 of each id's entry (0: none yet), when the highest stored
  // id is one a successful decoding can have (the ids left unused are
  // bounded by the message size, so the table is too); else `sparse_`.
  std::vector<std::uint32_t> direct_;
  bool use_direct_ = false;
  OrderedMap<VarId, std::uint32_t> sparse_;
  std::uint64_t next_ = 0;  // the highest id inserted + 1
  bool ascending_ = true;   // ids inserted in ascending order so far
};

// The spin, integer and real groups of `m`, alike in both layouts.
Status insert_typed_groups(EnvironmentBuilder& builder, const EnvironmentLists& m);

// Element i of a list that the message must back; a short list is an
// input failure.
template <class T>
const T& backed_at(const std::vector<T>& list, std::size_t i) {
  if (i >= list.size()) fail_input_index(list.size(), i);
  return list[i];
}

// The fields 2 to 18, alike in both layouts: the typed groups and bounds.
template <class M>
constexpr auto environment_common_fields() {
  return std::tuple{wire::varint<M>(2, "varcount", &M::varcount),
                    wire::packed<M>(3, "binary", &M::binary),
                    wire::packed<M>(4, "spin", &M::spin),
                    wire::packed<M>(5, "integer", &M::integer),
                    wire::packed<M>(6, "real", &M::real),
                    wire::texts<M>(7, "binary_names", &M::binary_names),
                    wire::texts<M>(8, "spin_names", &M::spin_names),
                    wire::texts<M>(9, "integer_names", &M::integer_names),
                    wire::texts<M>(10, "real_names", &M::real_names),
                    wire::packed<M>(11, "integer_bounds_has_lower", &M::integer_bounds_has_lower),
                    wire::packed<M>(12, "integer_bounds_has_upper", &M::integer_bounds_has_upper),
                    wire::packed<M>(13, "integer_bounds_lower", &M::integer_bounds_lower),
                    wire::packed<M>(14, "integer_bounds_upper", &M::integer_bounds_upper),
                    wire::packed<M>(15, "real_bounds_has_lower", &M::real_bounds_has_lower),
                    wire::packed<M>(16, "real_bounds_has_upper", &M::real_bounds_has_upper),
                    wire::packed<M>(17, "real_bounds_lower", &M::real_bounds_lower),
                    wire::packed<M>(18, "real_bounds_upper", &M::real_bounds_upper)};
}

inline constexpr std::string_view kEnvironmentMessage = "SerEnvironment";

}  // namespace serializer_detail
}  // namespace ov
