// The layout-1 solution reader sizes one block for all columns before it
// reads any of them. Held here against a plain reading that takes the steps
// one after another, each column into a list of its own: on messages made at
// random around the edges (short sources, invalid codes behind valid ones,
// values no integer column takes, counts that claim far more than the message
// holds), both must end alike: the same solution, or the same first fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "error/internal_failure.h"
#include "serializer/versions/v0/timing.h"
#include "serializer/versions/v1/solution.h"

namespace ov {
namespace {

// A solution's bytes as the writer gives them, or the text of the failure.
std::string outcome_of(const Result<Solution>& r) {
  return r.ok() ? "solution: " + SerSolution::from_solution(*r).encode_to_vec() : "error: " + r.error().message();
}

std::string internal(const InputFailure& f) { return std::string("internal failure: ") + f.what(); }

std::string decoded(const std::string& bytes) {
  try {
    return outcome_of(SerSolution::decode_v1(bytes));
  } catch (const InputFailure& f) {
    return internal(f);
  }
}

// Bit k of a bit field, least significant bit first.
bool bit(const std::string& field, std::size_t k) { return (static_cast<std::uint8_t>(field[k / 8]) >> (k % 8)) & 1; }

// The reader's steps in order, plainly; the messages made below carry no
// flags, so the flag steps add nothing before the last checks.
Result<Solution> read_plainly(const SerSolution& m) {
  auto sense = parse_sense(m.sense);
  if (!sense) return Error(ErrorKind::Decoding, "Matching variant not found");
  Solution s(*sense);
  s.counts = m.counts;
  if (!m.obj_values.empty()) s.obj_values = m.obj_values;
  if (!m.raw_energies.empty()) s.raw_energies = m.raw_energies;
  if (m.timing) {
    OV_TRY(Timing t, SerTiming::decode(*m.timing));
    s.timing = t;
  }
  // What each source holds: the bits the counts and the field's bytes both
  // cover, and the two lists.
  auto bits_held = [&](const std::string& field, std::uint64_t columns) -> std::uint64_t {
    const std::uint64_t in_field = std::uint64_t{8} * field.size();
    if (columns != 0 && m.num_samples > in_field / columns) return in_field;
    return std::min(in_field, m.num_samples * columns);
  };
  const std::uint64_t held[4] = {bits_held(m.bins, m.n_bins), bits_held(m.spins, m.n_spins), m.ints.size(),
                                 m.reals.size()};
  std::uint64_t pos[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < std::min(m.sample_types.size(), m.variable_names.size()); ++i) {
    const auto code = static_cast<std::uint8_t>(m.sample_types[i]);
    const std::string& name = m.variable_names[i];
    if (code >= 5) throw InputFailure("internal error: entered unreachable code: invalid vtype number");
    if (code == 4) continue;
    if (m.num_samples > held[code] - pos[code]) {
      return Error(ErrorKind::Decoding, "too few values for column '" + name + "'");
    }
    std::vector<double> values;
    for (std::uint64_t j = 0; j < m.num_samples; ++j, ++pos[code]) {
      switch (code) {
        case 0: values.push_back(bit(m.bins, pos[code]) ? 1.0 : 0.0); break;
        case 1: values.push_back(bit(m.spins, pos[code]) ? -1.0 : 1.0); break;
        case 2: values.push_back(static_cast<double>(m.ints[pos[code]])); break;
        default: values.push_back(m.reals[pos[code]]); break;
      }
    }
    switch (code) {
      case 0: OV_CHECK(s.add_binary_column(name, values)); break;
      case 1: OV_CHECK(s.add_spin_column(name, values)); break;
      case 2: OV_CHECK(s.add_integer_column(name, values)); break;
      default: s.add_real_column(name, ValueList(values.begin(), values.end())); break;
    }
  }
  OV_CHECK(serializer_detail::finish_decoded_solution(s));
  return s;
}

std::string read_plainly_outcome(const SerSolution& m) {
  try {
    return outcome_of(read_plainly(m));
  } catch (const InputFailure& f) {
    return internal(f);
  }
}

// A message with a few columns of every code (invalid ones and the skip code
// included) over sources that are sometimes short, counts that are sometimes
// far beyond the message, and now and then a value or a sense the reader
// refuses.
SerSolution random_message(std::mt19937_64& rng) {
  auto below = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng); };
  SerSolution m;
  m.sense = below(12) == 0 ? "Sideways" : "Minimize";
  const std::uint64_t samples[] = {0, 1, 2, 3, 5, std::uint64_t{1} << 36, UINT64_MAX / 8 + 1, UINT64_MAX};
  m.num_samples = samples[below(std::size(samples))];
  const std::size_t columns = below(6);
  for (std::size_t i = 0; i < columns; ++i) {
    m.variable_names.push_back(std::string(1, static_cast<char>('a' + below(4))));  // repeats too
    const std::uint64_t code = below(16);
    m.sample_types.push_back(static_cast<char>(code < 12 ? code % 4 : code < 14 ? 4 : code == 14 ? 5 : 255));
  }
  if (below(6) == 0) m.variable_names.push_back("extra");
  m.n_bins = below(5);
  m.n_spins = below(5);
  for (std::uint64_t n = below(4); n > 0; --n) m.bins.push_back(static_cast<char>(below(256)));
  for (std::uint64_t n = below(4); n > 0; --n) m.spins.push_back(static_cast<char>(below(256)));
  for (std::uint64_t n = below(14); n > 0; --n) {
    m.ints.push_back(below(20) == 0 ? INT64_MAX : static_cast<std::int64_t>(below(7)) - 3);
  }
  for (std::uint64_t n = below(14); n > 0; --n) m.reals.push_back(below(20) == 0 ? -NAN : 0.25 * below(9));
  const std::uint64_t rows = std::min<std::uint64_t>(m.num_samples, 6) + (below(8) == 0 ? 1 : 0);
  m.counts.assign(rows, 1);
  if (below(4) == 0) m.obj_values.assign(rows, 2.0);
  return m;
}

TEST(SolutionDecodeReference, FirstFaultInColumnOrderAndSameSolutions) {
  const FailureHook quiet = [](const FailureInfo&) {};
  const FailureHook before = swap_failure_hook(quiet);
  std::mt19937_64 rng(20261214);
  int solutions = 0;
  int column_faults = 0;
  for (int round = 0; round < 20000; ++round) {
    const SerSolution m = random_message(rng);
    const std::string want = read_plainly_outcome(m);
    const std::string got = decoded(m.encode_to_vec());
    solutions += want.starts_with("solution") ? 1 : 0;
    column_faults += want.find("too few values") != std::string::npos ? 1 : 0;
    if (got != want) {
      ADD_FAILURE() << "round " << round << ": read " << got << ", in order " << want;
      break;
    }
  }
  swap_failure_hook(before);
  // The messages reach both ends: decoded solutions and short sources.
  EXPECT_GT(solutions, 1000);
  EXPECT_GT(column_faults, 1000);
}

}  // namespace
}  // namespace ov
