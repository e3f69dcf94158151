// Mapping the pages of a large block ahead of writing it. A fresh block's
// pages are mapped by the system one fault at a time as they are first
// written; asked for a whole range at once, it maps them in one call for
// much less per page. Only a hint: nothing observable depends on it, and a
// system that cannot do it is simply not asked.
#pragma once

#include <cstddef>
#include <vector>

namespace ov {

// Maps the whole pages inside [begin, begin + bytes) for writing, when there
// are enough of them to be worth a call. The caller is about to write all of
// them: a page mapped and never written is memory held for nothing.
void prefault_for_writing(void* begin, std::size_t bytes) noexcept;

// `std::vector<T>(n)` and `std::vector<T>(n, value)`, their pages mapped in
// one step before they are filled: for large tables written whole as soon as
// they are made.
template <class T>
std::vector<T> prefaulted_vector(std::size_t n) {
  std::vector<T> out;
  out.reserve(n);
  prefault_for_writing(out.data(), n * sizeof(T));
  out.resize(n);  // a constant fill, which the compiler turns into one clearing of the block
  return out;
}
template <class T>
std::vector<T> prefaulted_vector(std::size_t n, const T& value) {
  std::vector<T> out;
  out.reserve(n);
  prefault_for_writing(out.data(), n * sizeof(T));
  out.assign(n, value);
  return out;
}

}  // namespace ov
