// What the system says of the mapping holding an address, and a switch that
// keeps the kernel from mapping huge pages of its own accord.
#pragma once

#if defined(__linux__)
#include <sys/prctl.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace ov::testing_support {

// Whether the mapping holding `p` is marked for huge pages (the "hg" flag
// of its entry in /proc/self/smaps).
inline bool marked_for_huge_pages(const void* p) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return (line + " ").find(" hg ") != std::string::npos;
    }
  }
  return false;
}

// Keeps the kernel from mapping huge pages in this process, whatever its
// setting, while the advice for them is still taken and shown: with huge
// pages for all memory, a write next to a buffer (the allocator's header,
// or its clearing of room it hands out again) can map a huge page over the
// buffer's own pages, which then read as written before. For a process of
// its own that looks at what the module advised or mapped, not at what the
// kernel made of it.
inline bool keep_huge_pages_off() { return ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0; }

// Whether the kernel maps transparent huge pages at all.
inline bool system_has_huge_pages() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  return std::getline(setting, modes) && modes.find("[never]") == std::string::npos;
}

}  // namespace ov::testing_support
#endif
