// The Sqids encoder for the default alphabet, minimum length 0 and the default
// blocklist: the shuffled alphabet and the filtered blocklist (built once), the
// id of a list of numbers, and the regeneration that steps past blocked ids.
#include "core/util/sqids.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace ov {

namespace {

constexpr std::string_view kDefaultAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kAlphabetSize = kDefaultAlphabet.size();

constexpr std::string_view kDefaultBlocklist[] = {
#include "core/util/sqids_blocklist.inc"
};

using Alphabet = std::array<char, kAlphabetSize>;

// The scheme's deterministic shuffle; it also reorders the working alphabet
// after every separator.
void shuffle(Alphabet& chars) {
  for (std::size_t i = 0, j = kAlphabetSize - 1; j > 0; ++i, --j) {
    const std::size_t r = (i * j + static_cast<unsigned char>(chars[i]) +
                           static_cast<unsigned char>(chars[j])) %
                          kAlphabetSize;
    std::swap(chars[i], chars[r]);
  }
}

constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `part` equals the lowercase `word` ignoring case; ids are case-sensitive but
// blocking is not, and comparing this way spares a lowercased copy of the id.
bool equals_folded(std::string_view part, std::string_view word) {
  if (part.size() != word.size()) return false;
  for (std::size_t k = 0; k < part.size(); ++k) {
    if (to_lower(part[k]) != word[k]) return false;
  }
  return true;
}

// Split by how a word may block an id: 3-letter words only as the whole id,
// words holding a digit only at either end (so digits inside a longer id do
// not block too much), other words anywhere.
struct Blocklist {
  std::vector<std::string> exact_;
  std::vector<std::string> at_ends_;
  std::vector<std::string> anywhere_;
};

struct Setup {
  Alphabet alphabet_;
  Blocklist blocklist_;
};

Setup make_setup() {
  Setup setup;
  std::copy(kDefaultAlphabet.begin(), kDefaultAlphabet.end(), setup.alphabet_.begin());

  auto in_lower_alphabet = [](char c) {
    for (char a : kDefaultAlphabet) {
      if (to_lower(a) == c) return true;
    }
    return false;
  };
  Blocklist& blocklist = setup.blocklist_;
  for (std::string_view word : kDefaultBlocklist) {
    if (word.size() < 3) continue;
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), to_lower);
    if (!std::all_of(lower.begin(), lower.end(), in_lower_alphabet)) continue;
    if (lower.size() == 3) {
      blocklist.exact_.push_back(std::move(lower));
    } else if (std::any_of(lower.begin(), lower.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      blocklist.at_ends_.push_back(std::move(lower));
    } else {
      blocklist.anywhere_.push_back(std::move(lower));
    }
  }

  shuffle(setup.alphabet_);
  return setup;
}

const Setup& setup() {
  static const Setup kSetup = make_setup();
  return kSetup;
}

bool is_blocked(std::string_view id, const Blocklist& blocklist) {
  if (id.size() == 3) {
    return std::any_of(blocklist.exact_.begin(), blocklist.exact_.end(),
                       [&](std::string_view w) { return equals_folded(id, w); });
  }
  for (std::string_view w : blocklist.at_ends_) {
    if (w.size() > id.size()) continue;
    if (equals_folded(id.substr(0, w.size()), w) || equals_folded(id.substr(id.size() - w.size()), w)) {
      return true;
    }
  }
  for (std::string_view w : blocklist.anywhere_) {
    if (w.size() > id.size()) continue;
    for (std::size_t at = 0; at + w.size() <= id.size(); ++at) {
      if (equals_folded(id.substr(at, w.size()), w)) return true;
    }
  }
  return false;
}

// Appends `number` in base (alphabet size - 1), the digits being `digits`.
void append_number(std::string& out, std::uint64_t number, std::string_view digits) {
  char buffer[64];
  std::size_t n = 0;
  do {
    buffer[n++] = digits[number % digits.size()];
    number /= digits.size();
  } while (number != 0);
  while (n != 0) out.push_back(buffer[--n]);
}

// The id at regeneration step `increment`, written into `out` (cleared first).
void encode_attempt(std::string& out, std::span<const std::uint64_t> numbers, std::size_t increment,
                    const Alphabet& base) {
  // Summed modulo the alphabet size as it goes: equal to the scheme's plain
  // sum taken modulo at the end, and no overflow for any list length.
  std::size_t offset = numbers.size() % kAlphabetSize;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    offset += static_cast<unsigned char>(base[numbers[i] % kAlphabetSize]) + i % kAlphabetSize;
    offset %= kAlphabetSize;
  }
  offset = (offset + increment) % kAlphabetSize;

  // Rotate left by the offset; the prefix is the first character, then the
  // working alphabet is the rotation reversed.
  Alphabet alphabet;
  std::rotate_copy(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(offset), base.end(),
                   alphabet.begin());
  out.clear();
  out.push_back(alphabet[0]);
  std::reverse(alphabet.begin(), alphabet.end());

  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The first character is kept out of the digits: it is the separator.
    append_number(out, numbers[i], std::string_view(alphabet.data() + 1, kAlphabetSize - 1));
    if (i + 1 < numbers.size()) {
      out.push_back(alphabet[0]);
      shuffle(alphabet);
    }
  }
}

}  // namespace

std::optional<std::string> sqids_encode(std::span<const std::uint64_t> numbers) {
  if (numbers.empty()) return std::string();
  const Setup& s = setup();
  std::string id;
  // A prefix character and up to 11 base-61 digits per number, separators between.
  id.reserve(numbers.size() * 12 + 1);
  // Step `kAlphabetSize` is still tried; only past it does the scheme give up.
  for (std::size_t increment = 0; increment <= kAlphabetSize; ++increment) {
    encode_attempt(id, numbers, increment, s.alphabet_);
    if (id.size() < 3 || !is_blocked(id, s.blocklist_)) return id;
  }
  return std::nullopt;
}

}  // namespace ov
