// Upper-casing keeps one ICU case map per thread, opened on first use: most
// texts never need it, as their case-blind words are ASCII.
#include "translate/model/text_reader.h"

#include <unicode/ucasemap.h>

#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "error/internal_failure.h"

namespace ov::translate {

Error translation_error(std::string text) { return Error(ErrorKind::Translation, std::move(text)); }

Error translation_error(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (std::string_view p : pieces) size += p.size();
  std::string text;
  text.reserve(size);
  for (std::string_view p : pieces) text += p;
  return translation_error(std::move(text));
}

namespace {

UCaseMap* case_map() {
  thread_local std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(nullptr, &ucasemap_close);
  if (!map) {
    UErrorCode status = U_ZERO_ERROR;
    map.reset(ucasemap_open("", 0, &status));
    if (U_FAILURE(status)) fail(std::string("cannot open the case map: ") + u_errorName(status));
  }
  return map.get();
}

}  // namespace

void upper_case(std::string_view text, std::string& out) {
  out.clear();
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    out.reserve(text.size());
    for (char c : text) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return;
  }
  // One character upper-cases to at most three (U+0390 to three of two bytes
  // each from two bytes); a second attempt takes the size ICU asks for.
  out.resize(text.size() * 3 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t n = ucasemap_utf8ToUpper(case_map(), out.data(), static_cast<std::int32_t>(out.size()),
                                                text.data(), static_cast<std::int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(n));
      continue;
    }
    if (U_FAILURE(status)) fail(std::string("cannot upper-case a text: ") + u_errorName(status));
    out.resize(static_cast<std::size_t>(n));
    return;
  }
  fail("cannot upper-case a text: the result kept growing");
}

std::string upper_case(std::string_view text) {
  std::string out;
  upper_case(text, out);
  return out;
}

std::uint64_t name_prefix(std::string_view name) {
  // The first eight bytes (fewer zero-padded) read as one little-endian
  // word, without a loop for most names: four to seven bytes as two words of
  // four that overlap (the shared bytes are the same in both). Then the
  // bytes are turned so that the first is the highest.
  const char* p = name.data();
  const std::size_t n = name.size();
  std::uint64_t word = 0;
  if (n >= 8) {
    std::memcpy(&word, p, 8);
  } else if (n >= 4) {
    std::uint32_t lo;
    std::uint32_t hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    word = lo | (std::uint64_t{hi} << (8 * (n - 4)));
  } else {
    for (std::size_t k = 0; k < n; ++k) word |= std::uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
  }
  static_assert(std::endian::native == std::endian::little, "the words above are read little-endian");
  return __builtin_bswap64(word);
}

void sort_by_prefix(std::vector<PrefixKey>& keys) {
  const auto by_prefix = [](const PrefixKey& a, const PrefixKey& b) { return a.prefix < b.prefix; };
  // Below this a comparison sort takes fewer steps than eight passes.
  // Exercised by bench/core/translate/lp_reader_bench.cpp, BM_LpBuild (2^20 names put in byte order).
  constexpr std::size_t kRadixFrom = 1024;
  if (keys.size() < kRadixFrom) {
    std::stable_sort(keys.begin(), keys.end(), by_prefix);
    return;
  }
  // Least significant byte first; each pass is stable, so the last one
  // leaves the keys in order of the whole prefix. A byte that every key
  // shares (the zero padding of short names, a common first letter) needs
  // no pass.
  // The counts of every byte in one read of the keys: a pass reorders the
  // keys but changes no byte's count.
  std::vector<std::array<std::uint32_t, 256>> counts(8);
  for (const PrefixKey& k : keys) {
    for (unsigned b = 0; b < 8; ++b) ++counts[b][(k.prefix >> (8 * b)) & 0xFF];
  }
  std::vector<PrefixKey> other = prefaulted_vector<PrefixKey>(keys.size());
  for (unsigned b = 0; b < 8; ++b) {
    const unsigned shift = 8 * b;
    std::array<std::uint32_t, 256>& count = counts[b];
    if (count[(keys[0].prefix >> shift) & 0xFF] == keys.size()) continue;
    std::uint32_t start = 0;
    for (std::uint32_t& c : count) {
      const std::uint32_t here = c;
      c = start;
      start += here;
    }
    for (const PrefixKey& k : keys) other[count[(k.prefix >> shift) & 0xFF]++] = k;
    keys.swap(other);
  }
}

void for_each_piece(std::string_view text, std::size_t bytes, const std::function<void(std::string_view)>& take) {
  bytes = std::max<std::size_t>(bytes, 1);
  while (!text.empty()) {
    if (text.size() <= bytes) {
      take(text);
      return;
    }
    const void* nl = ::memrchr(text.data(), '\n', bytes);
    if (nl == nullptr) nl = std::memchr(text.data() + bytes, '\n', text.size() - bytes);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
    take(text.substr(0, end));
    text.remove_prefix(end);
  }
}

}  // namespace ov::translate
