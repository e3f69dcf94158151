#include "translate/model/mps/names.h"

#include <cstring>

#include "core/util/siphash.h"

namespace ov::mps {
namespace {

// Pages not written to cost nothing, so a short file wastes little; blocks
// of a quarter MiB can be given back early in a reading.
// Exercised by bench/core/translate/mps_reader_bench.cpp, BM_MpsParse (mean model, 2^20 row and column names).
constexpr std::size_t kBlock = 256 * 1024;

}  // namespace

NameTable::NameTable() : seed_(next_hash_seed()) {}

std::uint64_t NameTable::hash_of(std::string_view name) const { return siphash13(seed_.k0, seed_.k1, name); }

std::uint32_t NameTable::find(std::string_view name, std::uint64_t h) const {
  if (slots_.empty()) return kAbsent;
  const auto fragment = static_cast<std::uint32_t>(h);
  for (std::uint32_t i = fragment & mask_;; i = (i + 1) & mask_) {
    const std::uint64_t s = slots_[i];
    if (s == 0) return kAbsent;
    if (static_cast<std::uint32_t>(s >> 32) == fragment) {
      const auto id = static_cast<std::uint32_t>(s) - 1;
      const Name& n = names_[id];
      if (n.size == name.size() && std::memcmp(n.data, name.data(), name.size()) == 0) return id;
    }
  }
}

std::uint32_t NameTable::intern(std::string_view name, std::uint64_t h) {
  const std::uint32_t found = find(name, h);
  if (found != kAbsent) return found;
  // Kept below half full, so a probe ends soon.
  if ((names_.size() + 1) * 2 > slots_.size()) grow();
  const auto id = static_cast<std::uint32_t>(names_.size());
  const auto fragment = static_cast<std::uint32_t>(h);
  names_.push_back(Name{store(name, id), static_cast<std::uint32_t>(name.size()), fragment});
  std::uint32_t i = fragment & mask_;
  while (slots_[i] != 0) i = (i + 1) & mask_;
  slots_[i] = (std::uint64_t{fragment} << 32) | (std::uint64_t{id} + 1);
  return id;
}

const char* NameTable::store(std::string_view name, std::uint32_t id) {
  if (name.empty()) return "";
  if (name.size() > kBlock / 4) {
    // A long name gets a block of its own, so the shared ones stay full.
    blocks_.emplace_back(name.size());
    block_end_.push_back(id + 1);
    std::memcpy(blocks_.back().get(), name.data(), name.size());
    return blocks_.back().get();
  }
  if (room_left_ < name.size()) {
    blocks_.emplace_back(kBlock);
    block_end_.push_back(id + 1);
    room_block_ = blocks_.size() - 1;
    room_ = blocks_.back().get();
    room_left_ = kBlock;
  }
  block_end_[room_block_] = id + 1;
  char* at = room_;
  std::memcpy(at, name.data(), name.size());
  room_ += name.size();
  room_left_ -= name.size();
  return at;
}

void NameTable::grow() {
  const std::size_t size = slots_.empty() ? 64 : slots_.size() * 2;
  slots_.assign(size, 0);
  mask_ = static_cast<std::uint32_t>(size - 1);
  for (std::uint32_t id = 0; id < names_.size(); ++id) {
    std::uint32_t i = names_[id].fragment & mask_;
    while (slots_[i] != 0) i = (i + 1) & mask_;
    slots_[i] = (std::uint64_t{names_[id].fragment} << 32) | (std::uint64_t{id} + 1);
  }
}

void NameTable::release_before(std::uint32_t id) {
  names_.release_before(id);
  // Blocks are freed from the first on while every name they hold is
  // before `id`; a block shared with later names stops the walk.
  while (released_blocks_ < blocks_.size() && block_end_[released_blocks_] <= id) {
    if (released_blocks_ == room_block_) {
      room_ = nullptr;
      room_left_ = 0;
    }
    blocks_[released_blocks_++].reset();
  }
}

void NameTable::drop_index() {
  std::vector<std::uint64_t>().swap(slots_);
  mask_ = 0;
}

}  // namespace ov::mps
