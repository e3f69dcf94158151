// The MPS reader. Whatever it accepts must write, and the written text must
// read back to the same model: the same name, sense and constraints (names,
// order, comparators, right-hand sides), the same terms by variable names,
// and every variable with its type and bounds. The writer prints each number
// in its shortest form except those within the machine epsilon of a whole
// number, which it rounds, so the comparison expects exactly that rounding.
// Read in pieces of whole lines, as a file is, the text must give the same
// model or the same failure as read whole.
// An internal failure is a finding here: no input may break an invariant.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../serializer/fuzz_support.h"
#include "error/internal_failure.h"
#include "translate/model/mps/reader.h"
#include "translate/model/mps/writer.h"
#include "translate/model/ordered_collection.h"

namespace {

using namespace ov;

using fuzz::finding;

// What a number becomes when written and read again.
double written(double x) {
  if (std::isnan(x) || std::isinf(x)) return x;
  const double t = std::trunc(x);
  return std::abs(x - t) < 2.220446049250313e-16 ? t : x;
}

bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

bool same(const Bound& a, const Bound& b) {
  return a.is_unbounded() == b.is_unbounded() && (a.is_unbounded() || same(a.number(), b.number()));
}

std::string name_of(const Model& m, VarId id) { return m.environment().read()->record(id).name; }

// Terms by the names of their variables. With `expected`, the coefficients
// are those the written text gives back.
std::map<std::string, double> terms(const Model& m, const Expression& e, bool expected, bool objective) {
  std::map<std::string, double> out;
  translate::for_each_term(e, [&](const translate::TermItem& t) {
    double v = t.bias;
    std::string key;
    for (VarId id : t.ids) key += name_of(m, id) + " ";
    if (expected) {
      if (t.ids.size() == 2 && t.ids[0] == t.ids[1]) {
        v = objective ? written(v * 2.0) * 0.5 : written(v);
      } else if (t.ids.size() == 2 && !objective) {
        v = written(v * 0.5) + written(v * 0.5);
      } else if (t.ids.empty()) {
        v = 0.0 - written(-v);
      } else {
        v = written(v);
      }
      if (v == 0.0) return;
    }
    out[key] = v;
  });
  return out;
}

bool same_terms(const std::map<std::string, double>& a, const std::map<std::string, double>& b) {
  if (a.size() != b.size()) return false;
  for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
    if (ia->first != ib->first || !same(ia->second, ib->second)) return false;
  }
  return true;
}

// With `through_text`, `again` is `first` written and read back, so its
// numbers are those the written text gives; without, they are the same.
void compare(const Model& first, const Model& again, bool through_text = true) {
  const auto rounded = [&](double x) { return through_text ? written(x) : x; };
  if (first.name() != again.name() || first.sense() != again.sense()) finding("name or sense differs");
  if (!same_terms(terms(first, first.objective(), through_text, true), terms(again, again.objective(), false, true))) {
    finding("objective differs");
  }
  const ConstraintCollection& a = first.constraints();
  const ConstraintCollection& b = again.constraints();
  if (a.size() != b.size()) finding("constraint count differs");
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Constraint& ca = a.at_index(i).value;
    const Constraint& cb = b.at_index(i).value;
    if (ca.name() != cb.name() || ca.comparator() != cb.comparator() || !same(rounded(ca.rhs()), cb.rhs())) {
      finding("constraint differs");
    }
    if (!same_terms(terms(first, ca.lhs(), through_text, false), terms(again, cb.lhs(), false, false))) {
      finding("constraint terms differ");
    }
  }
  for (VarId id : translate::model_variable_ids(first)) {
    const VariableRecord rec = first.environment().read()->record(id);
    auto other = again.environment().get_variable(rec.name);
    if (!other.ok()) finding("variable lost");
    const VariableRecord back = again.environment().read()->record(other->id());
    Bound lower = rec.bounds.lower;
    if (lower.is_value()) lower = Bound::value(rounded(lower.number()));
    Bound upper = rec.bounds.upper;
    if (upper.is_value()) upper = Bound::value(rounded(upper.number()));
    if (back.vtype != rec.vtype || !same(back.bounds.lower, lower) || !same(back.bounds.upper, upper)) {
      finding("variable type or bounds differ");
    }
  }
}

// The text fed a few lines at a time; the count of lines per piece varies
// with the text, so pieces end in many places.
Result<Model> read_in_pieces(std::string_view text) {
  mps::Parser parser;
  const std::size_t lines_per_piece = 1 + text.size() % 3;
  std::size_t start = 0, lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' || ++lines < lines_per_piece) continue;
    OV_CHECK(parser.feed(text.substr(start, i + 1 - start)));
    start = i + 1;
    lines = 0;
  }
  if (start < text.size()) OV_CHECK(parser.feed(text.substr(start)));
  OV_TRY(mps::ParsedMps parsed, parser.finish());
  return mps::build_model(std::move(parsed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  install_failure_hook([](const FailureInfo&) {});
  const std::string input(reinterpret_cast<const char*>(data), size);
  auto first = mps::read_model(input);
  auto pieces = read_in_pieces(input);
  if (first.ok() != pieces.ok()) finding("read in pieces, the text is accepted differently");
  if (!first.ok()) {
    if (first.error().message() != pieces.error().message()) finding("read in pieces, the text fails differently");
    return 0;
  }
  compare(*first, *pieces, false);
  auto text = mps::render_model(*first);
  if (!text.ok()) finding("a model read from MPS text cannot be written");
  auto again = mps::read_model(*text);
  if (!again.ok()) finding("written MPS text does not read back");
  compare(*first, *again);
  return 0;
}
