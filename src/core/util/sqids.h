// Short ids of the Sqids scheme with the default alphabet
// "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", minimum
// length 0 and the default blocklist: the suffix of fallback variable names
// and of generated names.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ov {

// The id of `numbers`; empty for an empty list. Nothing when every
// regeneration was blocked (the encoder's "reached max attempts" failure).
std::optional<std::string> sqids_encode(std::span<const std::uint64_t> numbers);

}  // namespace ov
