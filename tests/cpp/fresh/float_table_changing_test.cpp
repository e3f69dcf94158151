// Runs in a process of its own: it handles SIGSEGV and SIGTRAP.
//
// A table that changes while it is read, as an array does that another
// thread writes: the read gives a solution of values the table held, its
// rows packed as those values are, or the error of a refused value; never
// an internal failure. The change is made at a fixed point of the read, so
// every run is the same: one row of the table lies alone on a page that
// faults on every access; the handler counts the access, changes the
// watched value (and with it, where a case says so, a partner in a later
// row of the same column) from the chosen access on, lets that one
// instruction through (the trap flag stops the thread right after it) and
// closes the page again.
#include <gtest/gtest.h>

#if defined(__x86_64__) && defined(__linux__)
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "../core/simd/isa_cases.h"
#include "core/solution/float_table.h"
#include "core/solution/solution.h"
#include "error/internal_failure.h"

namespace ov {
namespace {

#if defined(__x86_64__) && defined(__linux__)

constexpr std::size_t kRows = 8;
constexpr std::size_t kCols = 4;
constexpr std::size_t kWatchedRow = 5;
constexpr std::size_t kWatchedCol = 2;
// Read after the watched row by every form, both times the column is read.
constexpr std::size_t kPartnerRow = 6;
constexpr std::uint64_t kTrapFlag = 0x100;

// What the handlers share with the test.
struct Watch {
  char* page = nullptr;
  std::size_t page_size = 0;
  double* cell = nullptr;
  double later = 0.0;            // the value from access `change_at` on
  double* partner = nullptr;     // changed together with `cell`
  double partner_later = 0.0;
  int change_at = 0;             // 1: the first access already sees it
  volatile sig_atomic_t accesses = 0;
};
Watch g_watch;

void on_fault(int sig, siginfo_t* info, void* context) {
  char* at = static_cast<char*>(info->si_addr);
  if (at < g_watch.page || at >= g_watch.page + g_watch.page_size) {
    // A fault of its own: let it end the process as it would have.
    signal(sig, SIG_DFL);
    return;
  }
  mprotect(g_watch.page, g_watch.page_size, PROT_READ | PROT_WRITE);
  g_watch.accesses = g_watch.accesses + 1;
  if (g_watch.accesses >= g_watch.change_at) {
    *g_watch.cell = g_watch.later;
    *g_watch.partner = g_watch.partner_later;
  }
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] |= kTrapFlag;
}

void on_trap(int, siginfo_t*, void* context) {
  mprotect(g_watch.page, g_watch.page_size, PROT_NONE);
  static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
}

void install(int sig, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction sa {};
  sa.sa_sigaction = handler;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(sig, &sa, nullptr), 0);
}

// The value every cell holds but the changing ones.
double plain_value(std::size_t i, std::size_t j) { return static_cast<double>((i + j) % 2); }

struct Case {
  const char* name;
  double first;  // what the watched cell holds until the change
  double later;
  double partner_first = plain_value(kPartnerRow, kWatchedCol);
  double partner_later = plain_value(kPartnerRow, kWatchedCol);
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Refused, then taken: the change that a second reading of the table could
// see; and the other way round. With a partner: the column is read again
// for its refused value, and its other rows, 1.0 at the first reading, are
// 0.0 at the second (their packed bits must follow the values kept).
const Case kCases[] = {{"HalfToZero", 0.5, 0.0},
                       {"OneAndAHalfToOne", 1.5, 1.0},
                       {"ZeroToHalf", 0.0, 0.5},
                       {"HalfToZeroWithAOneToZero", 0.5, 0.0, 1.0, 0.0}};

class ChangingTable : public ::testing::TestWithParam<std::tuple<Case, simd::Isa>> {};

TEST_P(ChangingTable, GivesASolutionOrTheRefusal) {
  const auto& [c, isa] = GetParam();
  OV_SKIP_UNLESS_RUNS(isa, table_form(isa));
  install(SIGSEGV, on_fault);
  install(SIGTRAP, on_trap);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // One page per row; the rows are contiguous, so the kernels that read a
  // row's values together run too.
  void* mem = mmap(nullptr, kRows * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  char* base = static_cast<char*>(mem);
  const FloatTable table{base, kRows, kCols, static_cast<std::ptrdiff_t>(page), sizeof(double)};
  // Change at every access from the first to past the last there is.
  int changed_mid_read = 0;
  for (int change_at = 1; change_at <= 12; ++change_at) {
    for (std::size_t i = 0; i < kRows; ++i) {
      for (std::size_t j = 0; j < kCols; ++j) {
        const double v = plain_value(i, j);
        std::memcpy(base + i * page + j * sizeof(double), &v, sizeof v);
      }
    }
    double* const partner = reinterpret_cast<double*>(base + kPartnerRow * page + kWatchedCol * sizeof(double));
    *partner = c.partner_first;
    g_watch = Watch{};
    g_watch.page = base + kWatchedRow * page;
    g_watch.page_size = page;
    g_watch.cell = reinterpret_cast<double*>(g_watch.page + kWatchedCol * sizeof(double));
    g_watch.later = c.later;
    g_watch.change_at = change_at;
    g_watch.partner = partner;
    g_watch.partner_later = c.partner_later;
    *g_watch.cell = c.first;
    ASSERT_EQ(mprotect(g_watch.page, page, PROT_NONE), 0);

    Solution s;
    std::vector<SampleColumn*> targets;
    for (std::size_t j = 0; j < kCols; ++j) s.add_empty_binary_column("v" + std::to_string(j));
    for (auto& e : s.samples) targets.push_back(&e.value);
    bool internal = false;
    Result<std::optional<PackedRows>> got = std::optional<PackedRows>{};
    try {
      got = read_table_columns(table, targets, std::nullopt, isa);
    } catch (const InternalFailure&) {
      internal = true;
    }
    ASSERT_EQ(mprotect(g_watch.page, page, PROT_READ | PROT_WRITE), 0);
    const int accesses = g_watch.accesses;
    ASSERT_GT(accesses, 0);
    if (change_at > 1 && change_at <= accesses) ++changed_mid_read;
    EXPECT_FALSE(internal) << "change at access " << change_at << " of " << accesses;
    if (internal) continue;
    if (!got.ok()) {
      EXPECT_EQ(got.error().kind(), ErrorKind::SampleIncompatibleVtype) << got.error().message();
      continue;
    }
    // Taken: every value is one the table held, a changing one either, and
    // each row's key has a bit set where the value kept is 1.0, so that
    // rows are merged by the values they have.
    ASSERT_TRUE(got.value().has_value());
    const PackedRows& packed = *got.value();
    ASSERT_EQ(packed.width, kCols);
    ASSERT_EQ(packed.keys.size(), kRows);
    for (std::size_t j = 0; j < kCols; ++j) {
      const auto& values = s.samples.at_index(j).value.values();
      ASSERT_EQ(values.size(), kRows);
      for (std::size_t i = 0; i < kRows; ++i) {
        if (i == kWatchedRow && j == kWatchedCol) {
          EXPECT_TRUE(values[i] == c.first || values[i] == c.later) << values[i];
        } else if (i == kPartnerRow && j == kWatchedCol) {
          EXPECT_TRUE(values[i] == c.partner_first || values[i] == c.partner_later) << values[i];
        } else {
          EXPECT_EQ(values[i], plain_value(i, j));
        }
        EXPECT_EQ((packed.keys[i] >> j) & 1, std::uint64_t{values[i] == 1.0})
            << "row " << i << " column " << j << ", change at access " << change_at << " of " << accesses;
      }
    }
  }
  // A refused value has its row read again: the value did change between
  // the reads in some run. (A taken one is read once; nothing else to see.)
  if (c.first != 0.0 && c.first != 1.0) {
    EXPECT_GT(changed_mid_read, 0);
  }
  munmap(mem, kRows * page);
  signal(SIGSEGV, SIG_DFL);
  signal(SIGTRAP, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangingTable,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(simd::kIsas)),
                         [](const auto& info) {
                           const simd::Isa isa = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  simd::isa_case_name(isa, table_form(isa));
                         });

#else

TEST(ChangingTable, NeedsX86_64Linux) { GTEST_SKIP() << "the page watch is written for x86-64 Linux"; }

#endif

}  // namespace
}  // namespace ov
