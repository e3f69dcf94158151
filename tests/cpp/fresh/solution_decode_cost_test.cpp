// Runs in a process of its own: it caps the process's address space while
// it decodes.
//
// A layout-1 solution message claims its number of samples; the room for its
// columns is one block of samples x columns values, taken before the columns
// are read. A claim the message's values do not back must be refused before
// that room is asked for: 14 bytes claiming 2^36 samples of one real column
// would otherwise ask for 512 GiB, and fail as out of memory instead of as
// the short column it is. The cap turns any such request into a failure the
// test sees, whether the system would have granted the mapping or not.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "serializer/versions/v1/solution.h"

namespace ov {
namespace {

// Room left above the address space in use while decoding: what a message
// that backs its samples needs (the cases below take about 8 MiB), far less
// than a block for any claim below.
constexpr std::size_t kRoom = std::size_t{24} << 20;

std::size_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The decoding's outcome under the cap: "<ok>", the error's text, or
// "out of memory".
std::string decode_capped(const std::string& message) {
  rlimit before{};
  getrlimit(RLIMIT_AS, &before);
  rlimit capped = before;
  capped.rlim_cur = address_space_in_use() + kRoom;
  EXPECT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
  std::string outcome;
  try {
    auto r = SerSolution::decode_v1(message);
    outcome = r.ok() ? "<ok>" : r.error().message();
  } catch (const std::bad_alloc&) {
    outcome = "out of memory";
  }
  setrlimit(RLIMIT_AS, &before);
  return outcome;
}

SerSolution real_column(std::uint64_t samples, std::size_t reals) {
  SerSolution m;
  m.sense = "Minimize";
  m.num_samples = samples;
  m.variable_names = {"a"};
  m.sample_types = std::string(1, '\3');
  m.reals.assign(reals, 0.5);
  m.counts.assign(reals, 1);
  return m;
}

// A real column 'r' and a binary column 'b', `bit_bytes` bytes of bits at two
// a sample and no reals: the bits alone would back both columns' values.
SerSolution real_and_binary_column(std::uint64_t samples, std::size_t bit_bytes) {
  SerSolution m = real_column(samples, 0);
  m.variable_names = {"r", "b"};
  m.sample_types = std::string("\3\0", 2);
  m.n_bins = 2;
  m.bins.assign(bit_bytes, '\xff');
  return m;
}

TEST(SolutionDecodeCost, UnbackedSampleCountsAskForNoRoom) {
  const struct {
    const char* what;
    SerSolution message;
    const char* outcome;
  } cases[] = {
      // 2 MiB of reals: a block of its own, within the cap.
      {"backed 2^18", real_column(std::uint64_t{1} << 18, std::size_t{1} << 18), "<ok>"},
      {"2^22 claimed, none held", real_column(std::uint64_t{1} << 22, 0),
       "decoding failed: too few values for column 'a'"},
      {"2^36 claimed, none held", real_column(std::uint64_t{1} << 36, 0),
       "decoding failed: too few values for column 'a'"},
      // Each kind backs its own columns: the bits do not stand in for reals.
      {"2^21 claimed, bits for two columns, no reals", real_and_binary_column(std::uint64_t{1} << 21, 512 << 10),
       "decoding failed: too few values for column 'r'"},
  };
  for (const auto& c : cases) {
    const std::string bytes = c.message.encode_to_vec();
    EXPECT_EQ(decode_capped(bytes), c.outcome) << c.what;
  }
}

}  // namespace
}  // namespace ov
