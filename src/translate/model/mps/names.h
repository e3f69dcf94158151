// The row and column names of an MPS file, each stored once: the bytes in an
// arena of blocks, ids handed out densely from 0 in order of first sight,
// and a flat open-addressing index from a name's hash to its id. A name
// costs its bytes plus about thirty bytes, and no lookup allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/util/random_state.h"
#include "translate/model/mps/pages.h"

namespace ov::mps {

class NameTable {
 public:
  NameTable();

  std::uint32_t size() const { return static_cast<std::uint32_t>(names_.size()); }
  std::string_view name(std::uint32_t id) const {
    const Name& n = names_[id];
    return {n.data, n.size};
  }

  // The name's hash under this table's seed (names come from untrusted text).
  std::uint64_t hash_of(std::string_view name) const;
  // Starts loading the index slot a name of hash `h` is looked for in; only a hint.
  void prefetch(std::uint64_t h) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<std::uint32_t>(h) & mask_]);
  }
  // The id of `name`, whose hash is `h`, or kAbsent.
  std::uint32_t find(std::string_view name, std::uint64_t h) const;
  // The id of `name`, whose hash is `h`, added as the next id when new.
  std::uint32_t intern(std::string_view name, std::uint64_t h);

  // Gives back the index once no more lookups come; the names stay.
  void drop_index();
  // Gives back, as far as it can, the storage of the names before `id`,
  // once no more names are added and those are never read again.
  void release_before(std::uint32_t id);

  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

 private:
  struct Name {
    const char* data;
    std::uint32_t size;
    std::uint32_t fragment;  // the low half of the hash, to rebuild the index
  };
  const char* store(std::string_view name, std::uint32_t id);
  void grow();

  HashSeed seed_;
  BlockList<Name> names_;
  // Each slot is 0 (empty) or (fragment << 32) | (id + 1).
  std::vector<std::uint64_t> slots_;
  std::uint32_t mask_ = 0;
  std::vector<PageBlock<char>> blocks_;
  // One past the last id whose name each block holds; and the blocks
  // already given back, from the first.
  std::vector<std::uint32_t> block_end_;
  std::size_t released_blocks_ = 0;
  std::size_t room_block_ = 0;
  char* room_ = nullptr;
  std::size_t room_left_ = 0;
};

}  // namespace ov::mps
