// The kept lists: one small vector of lists, oldest first, behind a mutex
// (the module is called under the interpreter's lock, but a list may be
// dropped wherever the last column holding it goes). Lists are freed
// outside the lock.
#include "core/solution/recycled_lists.h"

#include <mutex>
#include <utility>

namespace ov::recycled_lists {
namespace {

struct Kept {
  std::mutex mutex;
  std::vector<std::vector<double>> lists;  // oldest first
  std::size_t bytes = 0;
};

// Never destroyed: a column may be dropped after static destructors ran.
Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

std::size_t bytes_of(const std::vector<double>& list) { return list.capacity() * sizeof(double); }

}  // namespace

std::optional<std::vector<double>> take(std::size_t n) {
  if (n < kMinBytes / sizeof(double)) return std::nullopt;
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  std::size_t best = k.lists.size();
  for (std::size_t i = 0; i < k.lists.size(); ++i) {
    const std::size_t room = k.lists[i].capacity();
    if (room >= n && room / 2 <= n && (best == k.lists.size() || room < k.lists[best].capacity())) best = i;
  }
  if (best == k.lists.size()) return std::nullopt;
  std::vector<double> list = std::move(k.lists[best]);
  k.lists.erase(k.lists.begin() + static_cast<std::ptrdiff_t>(best));
  k.bytes -= bytes_of(list);
  return list;
}

void give(std::vector<double>&& list) noexcept {
  const std::size_t bytes = bytes_of(list);
  if (bytes < kMinBytes || bytes > kMaxBytes) return;
  list.clear();
  // Room for the bookkeeping is made before the lock is taken; without
  // memory for it the list is simply freed.
  std::vector<std::vector<double>> dropped;
  try {
    dropped.reserve(kMaxLists);
    Kept& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    if (k.lists.capacity() < kMaxLists) k.lists.reserve(kMaxLists);
    // The oldest make way; they are freed once the lock is let go.
    std::size_t oldest = 0;
    while (oldest < k.lists.size() && (k.lists.size() - oldest >= kMaxLists || k.bytes + bytes > kMaxBytes)) {
      k.bytes -= bytes_of(k.lists[oldest]);
      dropped.push_back(std::move(k.lists[oldest]));
      ++oldest;
    }
    k.lists.erase(k.lists.begin(), k.lists.begin() + static_cast<std::ptrdiff_t>(oldest));
    k.lists.push_back(std::move(list));
    k.bytes += bytes;
  } catch (...) {
  }
}

std::size_t kept_bytes() {
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  return k.bytes;
}

void clear() {
  std::vector<std::vector<double>> dropped;
  Kept& k = kept();
  std::lock_guard<std::mutex> lock(k.mutex);
  dropped.swap(k.lists);
  k.bytes = 0;
}

}  // namespace ov::recycled_lists
