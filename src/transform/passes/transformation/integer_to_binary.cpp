#include "transform/passes/transformation/integer_to_binary.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "transform/passes/rewrite/solution_columns.h"
#include "transform/passes/rewrite/substitution.h"

namespace ov {

namespace transform {
namespace {

// From 2^53 on neither the bounds nor the weighted sums are exact in floats.
constexpr double kExactLimit = 9007199254740992.0;

Error pass_error(std::string message) {
  return Error(ErrorKind::TransformationPass, std::string(kIntegerToBinaryName), std::move(message));
}

Status check_bounds(const std::string& name, const Bounds& b) {
  const bool lower = b.lower.is_unbounded();
  const bool upper = b.upper.is_unbounded();
  if (lower || upper) {
    const char* side = lower && upper ? "lower and upper" : lower ? "lower" : "upper";
    return Error(ErrorKind::Internal,
                 "Integer variable '" + name + "' cannot be unbounded at " + side + " for this pass.");
  }
  const double lo = b.lower.number();
  const double hi = b.upper.number();
  if (std::fabs(lo) > kExactLimit || std::fabs(hi) > kExactLimit) {
    return pass_error("Integer variable '" + name +
                      "' has a bound beyond 2^53 in magnitude, which this pass cannot expand exactly.");
  }
  if (hi < lo) return pass_error("Integer variable '" + name + "' has an upper bound below its lower bound.");
  if (hi - lo >= kExactLimit) {
    return pass_error("Integer variable '" + name +
                      "' has a range of 2^53 or more, which this pass cannot expand exactly.");
  }
  return ok_status();
}

// sum[s] += w * bit[s] for every s, eight lanes at a time: each lane does
// the same multiplication and addition as the one-at-a-time loop, so the
// sums are the same to the bit.
void add_weighted(double* sum, const double* bit, double w, std::size_t n) {
  using F64x8 = double __attribute__((vector_size(8 * sizeof(double))));
  std::size_t s = 0;
  for (; s + 8 <= n; s += 8) {
    F64x8 a, b;
    std::memcpy(&a, sum + s, sizeof a);
    std::memcpy(&b, bit + s, sizeof b);
    a += w * b;
    std::memcpy(sum + s, &a, sizeof a);
  }
  for (; s < n; ++s) sum[s] += w * bit[s];
}

}  // namespace

std::vector<std::uint64_t> bit_weights(std::uint64_t range) {
  std::vector<std::uint64_t> w;
  if (range == 0) return w;
  const int k = std::bit_width(range) - 1;
  for (int i = 0; i < k; ++i) w.push_back(std::uint64_t{1} << i);
  w.push_back(range - (std::uint64_t{1} << k) + 1);
  return w;
}

Result<IntegerToBinaryInfo> integer_to_binary(Model& model) {
  const SharedEnvironment& env = model.environment();
  struct Integer {
    VarId id;
    std::string name;
    Bounds bounds;
  };
  std::vector<Integer> integers;
  {
    auto r = env.read();
    for (const auto& [id, rec] : r->variables()) {
      if (rec.vtype == Vtype::Integer) integers.push_back({id, rec.name, rec.bounds});
    }
  }
  IntegerToBinaryInfo info;
  Substitution substitution(env);
  {
    // Every bit is created under one write lock; nothing else reads the
    // environment meanwhile.
    auto w = env.write();
    for (Integer& x : integers) {
      OV_CHECK(check_bounds(x.name, x.bounds));
      const double lo = x.bounds.lower.number();
      const auto range = static_cast<std::uint64_t>(x.bounds.upper.number() - lo);
      Expression replacement(env, lo);
      OrderedMap<std::string, std::uint64_t> bits;
      const std::vector<std::uint64_t> weights = bit_weights(range);
      for (std::size_t i = 0; i < weights.size(); ++i) {
        std::string bit_name = x.name + "_b" + std::to_string(i);
        OV_TRY(VarId bit, w->add_variable(bit_name, Vtype::Binary, std::nullopt));
        replacement.linear().add_term(bit, static_cast<double>(weights[i]));
        bits.push_unchecked(std::move(bit_name), weights[i]);
      }
      substitution.add(x.id, std::move(replacement));
      info.varmap.insert(x.name, std::move(bits));
      info.offsetmap.insert(std::move(x.name), static_cast<std::int64_t>(lo));
    }
  }
  OV_CHECK(substitution.apply(model));
  return info;
}

namespace {

// Whether every sum offset + sum of weight * bit, bits 0 or 1, is an integer
// below 2^53 in magnitude, so that it is formed exactly and always accepted
// as an integer column's value.
bool sums_always_form(std::int64_t offset, const OrderedMap<std::string, std::uint64_t>& bits) {
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 53;
  std::uint64_t reach = offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset);
  if (reach >= kLimit) return false;
  for (const auto& entry : bits) {
    if (entry.value >= kLimit) return false;
    reach += entry.value;
    if (reach >= kLimit) return false;
  }
  return true;
}

// Per integer of the record, in its order: whether it is named in
// `removed_next` and has no column of its own in the solution.
std::vector<std::uint8_t> integers_removed_next(const Solution& solution, const IntegerToBinaryInfo& info,
                                                std::span<const std::string> removed_next) {
  std::vector<std::uint8_t> out;
  if (removed_next.empty()) return out;
  out.assign(info.varmap.size(), 0);
  // The names usually come in the record's order (slacks are created in
  // the order they are listed): the integer after the last one found is
  // tried before the record's index.
  std::size_t next = 0;
  for (const std::string& name : removed_next) {
    std::optional<std::size_t> k;
    if (next < info.varmap.size() && info.varmap.at_index(next).key == name) {
      k = next;
    } else {
      k = info.varmap.index_of(name);
    }
    if (!k) continue;
    next = *k + 1;
    if (!solution.samples.contains(name)) out[*k] = 1;
  }
  return out;
}

}  // namespace

Status integer_to_binary_backwards(Solution& solution, const IntegerToBinaryInfo& info,
                                   std::span<const std::string> removed_next) {
  const std::size_t n = solution.num_samples();
  std::vector<NamedColumn> columns;
  columns.reserve(info.varmap.size());
  // Bit columns are marked where they are found, so they are neither looked
  // up nor hashed again when removed.
  ColumnMarker bit_columns(solution);
  const std::vector<std::uint8_t> unread = integers_removed_next(solution, info, removed_next);
  // The positions of one integer's bit columns, in the order of its bits.
  std::vector<std::size_t> found;
  // A sum that no integer column takes is reported only once every bit has
  // been found: a missing bit column is the error that comes first.
  std::optional<Error> unformed;
  for (std::size_t k = 0; k < info.varmap.size(); ++k) {
    const auto& [name, bits] = info.varmap.at_index(k);
    // The offsets are recorded in the order of the integers.
    const std::int64_t* offset = k < info.offsetmap.size() && info.offsetmap.at_index(k).key == name
                                     ? &info.offsetmap.at_index(k).value
                                     : info.offsetmap.find(name);
    if (offset == nullptr) fail("an integer-to-binary record without the offset of '" + name + "'");
    // With binary bits such sums always form, exactly: an integer whose
    // column would be removed unread is then not formed at all (its bits'
    // values are not read), and any other needs no check of its sums.
    const bool exact = sums_always_form(*offset, bits);
    const bool maybe_unread = exact && !unread.empty() && unread[k] != 0;
    bool all_binary = true;
    found.clear();
    for (const auto& [bit, weight] : bits) {
      const std::optional<std::size_t> at = bit_columns.mark(bit);
      if (!at) return pass_error("No entry for variable '" + bit + "' in solution.");
      // The values of a column left unread are not fetched; its header,
      // read for the length check, still is. Saves waiting for columns
      // outside the caches (see `kFetchAhead`).
      if (maybe_unread) {
        prefetch_header_at(solution, *at + 2 * kFetchAhead);
      } else {
        prefetch_column(solution, *at + kFetchAhead);
      }
      const SampleColumn& column = solution.samples.at_index(*at).value;
      if (column.size() != n) fail_index(column.size(), n);
      all_binary = all_binary && column.kind() == ColumnKind::Binary;
      found.push_back(*at);
    }
    if (maybe_unread && all_binary) continue;
    ValueList values(n, static_cast<double>(*offset));
    for (std::size_t b = 0; b < found.size(); ++b) {
      const ValueList& bit = solution.samples.at_index(found[b]).value.values();
      add_weighted(values.data(), bit.data(), static_cast<double>(bits.at_index(b).value), n);
    }
    if (unformed) continue;
    if (exact && all_binary) {
      // Whole and in range, and no sum is -0.0 (the offset is a converted
      // integer and every term is +0.0 or positive): what the check would
      // store.
      columns.push_back({&name, SampleColumn(ColumnKind::Integer, std::move(values))});
      continue;
    }
    // The sums are checked and handed over whole while they are still in
    // the cache: no second list per integer, no second pass over memory.
    Result<SampleColumn> column = SampleColumn::take_tolerant(ColumnKind::Integer, std::move(values));
    if (!column.ok()) {
      unformed = pass_error("the values of integer variable '" + name +
                            "' cannot be formed from its bit columns: " + column.error().message());
      continue;
    }
    columns.push_back({&name, std::move(column).value()});
  }
  if (unformed) return std::move(*unformed);
  bit_columns.remove_marked();
  insert_columns(solution, columns);
  return solution.aggregate();
}

}  // namespace transform

Result<TransformationOutcome> IntegerToBinaryPass::run(Model model, const AnalysisCache&) const {
  OV_TRY(IntegerToBinaryInfo info, transform::integer_to_binary(model));
  if (info.varmap.empty()) return TransformationOutcome::nothing(std::move(model));
  return TransformationOutcome::transformed(std::move(model), AnalysisResult(std::move(info)));
}

Result<Solution> IntegerToBinaryPass::backwards(Solution solution, const AnalysisCache& cache) const {
  const auto* info = cache.get_as<IntegerToBinaryInfo>(name());
  if (info == nullptr) return solution;
  OV_CHECK(transform::integer_to_binary_backwards(solution, *info));
  return solution;
}

Result<Solution> IntegerToBinaryPass::backwards_before_removal(Solution solution, const AnalysisCache& cache,
                                                               std::span<const std::string> removed_next) const {
  const auto* info = cache.get_as<IntegerToBinaryInfo>(name());
  if (info == nullptr) return solution;
  OV_CHECK(transform::integer_to_binary_backwards(solution, *info, removed_next));
  return solution;
}

}  // namespace ov
