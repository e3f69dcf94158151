// The native side of the independent-reader checks (check_readers.py):
//
//   translate_corpus write <dir>
//       writes every model of the table below, in every text format, as
//       <dir>/<model>.<format>, and prints one line per file:
//       "<format> <model> <path> <solve: 0|1>"
//   translate_corpus describe <format> <file> [<point file>]
//       reads the file with our reader and prints the model as JSON (columns
//       with type and bounds, objective, rows); with a point file ("name
//       value" per line) also the objective and every row's activity there,
//       evaluated by the core. A refused file prints {"error": "<message>"}.
//   translate_corpus rewrite <format> <file>
//       reads the file with our reader and prints our writer's text of it.
//
// A new text format joins by adding a row to kFormats.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/model/model.h"
#include "translate/model/lp/lp.h"
#include "translate/model/mps/reader.h"
#include "translate/model/mps/writer.h"
#include "translate/model/ordered_collection.h"
#include "translate/model/text_file.h"

namespace {

using namespace ov;

// Pairs a format's name, which serves as both the file extension and the command-line argument,
// with its writer and reader.
struct Format {
  const char* name;
  std::function<Result<std::string>(const Model&)> write;
  std::function<Result<Model>(std::string_view)> read;
};

// The MPS reader takes a std::string, so the text view is copied for it.
const Format kFormats[] = {
    {"lp", [](const Model& m) { return lp::render_model(m); }, [](std::string_view t) { return lp::read_model(t); }},
    {"mps", [](const Model& m) { return mps::render_model(m); },
     [](std::string_view t) { return mps::read_model(std::string(t)); }},
};

// Returns nullptr for an unknown name; main then exits with 2.
const Format* find_format(const std::string& name) {
  for (const Format& f : kFormats) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// ---- the model table ----

struct Builder {
  SharedEnvironment env = SharedEnvironment::new_empty();
  // A bounds request is passed only if at least one side is given, and a side left out stays
  // std::nullopt inside it; with neither side given, the environment chooses the bounds itself.
  VarId var(const std::string& name, Vtype vtype, std::optional<Bound> lo = std::nullopt,
            std::optional<Bound> up = std::nullopt) {
    std::optional<BoundsRequest> b;
    if (lo || up) b = BoundsRequest{lo, up};
    return env.add_variable(name, vtype, b).expect().id();
  }
  // A term with one id goes to the linear part and a term with two ids to the quadratic part;
  // terms with any other number of ids add nothing.
  Expression expr(std::initializer_list<std::pair<std::vector<VarId>, double>> terms, double offset = 0) {
    Expression e(env, offset);
    for (const auto& [ids, c] : terms) {
      if (ids.size() == 1) e.linear().add_term(ids[0], c);
      if (ids.size() == 2) e.quadratic_part().add_term(ids[0], ids[1], c);
    }
    return e;
  }
  // The key serves both as the constraint's name and as its key in the collection.
  static void constrain(Model& m, Expression lhs, Comparator cmp, double rhs, const std::string& key) {
    (void)m.constraints().add_constraint(Constraint::make(std::move(lhs), cmp, key, rhs).expect(), key).expect();
  }
};

struct Entry {
  const char* name;
  bool solve;  // convex and continuous, or linear: HiGHS finds the optimum
  std::function<Model()> make;
};

Bound val(double v) { return Bound::value(v); }
Bound unb() { return Bound::unbounded(); }

// Every make builds a fresh Builder, so each model has its own environment.
const Entry kModels[] = {
    {"lp_max", true,
     [] {
       Builder b;
       VarId x = b.var("x", Vtype::Real, val(0), val(3));
       VarId y = b.var("y", Vtype::Real);
       Model m = Model::with_environment("lpmax", Sense::Max, b.env);
       m.set_objective(b.expr({{{x}, 3}, {{y}, 2}}, 5));
       Builder::constrain(m, b.expr({{{x}, 1}, {{y}, 1}}), Comparator::Le, 4, "cap");
       Builder::constrain(m, b.expr({{{x}, 1}, {{y}, 3}}), Comparator::Le, 6, "mix");
       Builder::constrain(m, b.expr({{{x}, 1}, {{y}, -1}}), Comparator::Ge, -2, "diff");
       return m;
     }},
    // Bounded only above: the optimum needs the open lower side.
    {"upper_only", true,
     [] {
       Builder b;
       // The constraints stop both variables from falling without limit: the minimum is at x =
       // -7.5 and n = -4, for an objective of -11.5.
       VarId x = b.var("x", Vtype::Real, unb(), val(3));
       VarId n = b.var("n", Vtype::Integer, unb(), val(-2));
       Model m = Model::with_environment("upperonly", Sense::Min, b.env);
       m.set_objective(b.expr({{{x}, 1}, {{n}, 1}}));
       Builder::constrain(m, b.expr({{{x}, 1}}), Comparator::Ge, -7.5, "floor");
       Builder::constrain(m, b.expr({{{n}, 1}}), Comparator::Ge, -4, "nfloor");
       return m;
     }},
    {"milp", true,
     [] {
       Builder b;
       VarId a = b.var("a", Vtype::Binary);
       VarId c = b.var("c", Vtype::Binary);
       VarId k = b.var("k", Vtype::Integer, val(0), val(3));
       VarId r = b.var("r", Vtype::Real, val(-1.5), val(2.25));
       (void)b.var("unused_real", Vtype::Real, val(1), val(2));
       Model m = Model::with_environment("knapsack", Sense::Max, b.env);
       m.set_objective(b.expr({{{a}, 5}, {{c}, 4}, {{k}, 3}, {{r}, 0.5}}, -1));
       Builder::constrain(m, b.expr({{{a}, 2}, {{c}, 3}, {{k}, 1}, {{r}, 1}}, 0), Comparator::Le, 5.5, "weight");
       Builder::constrain(m, b.expr({{{a}, 1}, {{c}, 1}}), Comparator::Le, 1, "pick_one");
       // link ties k = 2 + 2r, so k in [0, 3] confines r to [-1, 0.5].
       Builder::constrain(m, b.expr({{{k}, 1}, {{r}, -2}}), Comparator::Eq, 2, "link");
       return m;
     }},
    {"qp_convex", true,
     [] {
       Builder b;
       VarId x = b.var("x", Vtype::Real, unb(), unb());
       VarId y = b.var("y", Vtype::Real, unb(), val(3));
       VarId z = b.var("z", Vtype::Real, val(-1), val(1));
       Model m = Model::with_environment("qp", Sense::Min, b.env);
       // The objective x² + y² - xy + 0.5z² - 2x + 0.25z + 1 has a positive definite quadratic
       // part, which is why solve is true.
       m.set_objective(b.expr({{{x, x}, 1}, {{y, y}, 1}, {{x, y}, -1}, {{z, z}, 0.5}, {{x}, -2}, {{z}, 0.25}}, 1));
       Builder::constrain(m, b.expr({{{x}, 1}, {{y}, 1}}), Comparator::Ge, 1, "sum");
       Builder::constrain(m, b.expr({{{x}, 1}, {{z}, 1}}), Comparator::Le, 10, "cap");
       return m;
     }},
    // Read back and compared only: mixed-integer with a quadratic objective.
    {"miqp_demo", false,
     [] {
       Builder b;
       VarId x = b.var("x", Vtype::Binary);
       VarId y = b.var("y", Vtype::Integer, val(0), val(10));
       VarId z = b.var("z", Vtype::Real);
       VarId w = b.var("w", Vtype::Real, unb(), val(5));
       Model m = Model::with_environment("demo", Sense::Min, b.env);
       m.set_objective(b.expr({{{x}, 2}, {{y, z}, 3}}, 1));
       Builder::constrain(m, b.expr({{{x}, 1}, {{y}, 1}}), Comparator::Le, 3, "c0");
       Builder::constrain(m, b.expr({{{y}, 1}, {{w}, -1}}), Comparator::Ge, -2, "c1");
       return m;
     }},
    {"numbers", true,
     [] {
       Builder b;
       VarId p = b.var("p", Vtype::Real, val(-1e6), val(1e6));
       // These bounds mix a tiny value and a value with many decimals, to test how numbers are
       // rendered.
       VarId q = b.var("q", Vtype::Real, val(0.0000001), val(123456.789));
       VarId s = b.var("s", Vtype::Real, unb(), unb());
       Model m = Model::with_environment("numbers", Sense::Min, b.env);
       m.set_objective(b.expr({{{p}, 0.1}, {{q}, -1e-7}, {{s}, 1}}, -0.3));
       // The right-hand side is negative zero.
       Builder::constrain(m, b.expr({{{p}, 1e-3}, {{s}, -1}}), Comparator::Le, -0.0, "neg_zero");
       Builder::constrain(m, b.expr({{{q}, 2.5}, {{s}, 1}}), Comparator::Ge, -1e5, "big");
       Builder::constrain(m, b.expr({{{p}, 1}, {{q}, 1}}), Comparator::Eq, 1.5, "fix");
       return m;
     }},
    // A constant objective and an objective that names no constraint variable.
    {"constant_objective", true,
     [] {
       Builder b;
       VarId x = b.var("x", Vtype::Real, val(0), val(1));
       Model m = Model::with_environment("const", Sense::Min, b.env);
       // An empty term list leaves only the constant 7.
       m.set_objective(b.expr({}, 7));
       Builder::constrain(m, b.expr({{{x}, 1}}), Comparator::Ge, 0.5, "only");
       return m;
     }},
};

// ---- describing a model ----

void json_number(std::ostream& out, double v) {
  // NaN and the infinities are not JSON numbers; they are printed as the bare tokens that Python's
  // json module accepts.
  if (std::isnan(v)) {
    out << "NaN";
  } else if (std::isinf(v)) {
    out << (v < 0 ? "-Infinity" : "Infinity");
  } else {
    char buf[40];
    // Seventeen significant digits are enough for any double to be read back unchanged.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    out << buf;
  }
}

void json_string(std::ostream& out, std::string_view s) {
  out << '"';
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out << buf;
    } else {
      out << c;
    }
  }
  out << '"';
}

void json_bound(std::ostream& out, const Bound& b) {
  // An unbounded side is written as null.
  if (b.is_unbounded()) {
    out << "null";
  } else {
    json_number(out, b.number());
  }
}

// Linear terms are written as name-to-bias pairs in stored order, and quadratic terms as [row,
// column, bias] triples. Higher-order terms are only flagged, never listed.
void json_terms(std::ostream& out, const Expression& e, const Environment& env) {
  out << "{\"linear\": {";
  bool first = true;
  for (const auto& t : e.linear().biases()) {
    if (!first) out << ", ";
    first = false;
    json_string(out, env.record(t.idx).name);
    out << ": ";
    json_number(out, t.bias);
  }
  out << "}, \"quadratic\": [";
  first = true;
  if (e.quadratic()) {
    e.quadratic()->for_each([&](VarId r, VarId c, double bias) {
      if (!first) out << ", ";
      first = false;
      out << '[';
      json_string(out, env.record(r).name);
      out << ", ";
      json_string(out, env.record(c).name);
      out << ", ";
      json_number(out, bias);
      out << ']';
    });
  }
  // The flag is true only when a higher-order table exists and is non-empty.
  out << "], \"higher_order\": " << (e.higher_order() && !e.higher_order()->empty() ? "true" : "false")
      << ", \"constant\": ";
  json_number(out, e.offset());
  out << '}';
}

// Errors are also printed as JSON on standard output with exit code 0, so the caller reads every
// outcome from a single line.
int describe(const Format& f, const std::string& path, const char* point_path) {
  auto text = translate::read_text_file(path);
  if (!text.ok()) {
    std::cout << "{\"error\": ";
    json_string(std::cout, text.error().message());
    std::cout << "}\n";
    return 0;
  }
  auto read = f.read(*text);
  if (!read.ok()) {
    std::cout << "{\"error\": ";
    json_string(std::cout, read.error().message());
    std::cout << "}\n";
    return 0;
  }
  const Model& m = *read;
  std::vector<double> point;
  if (point_path != nullptr) {
    // The point is indexed by VarId; variables the file does not list stay at 0, and names the
    // model lacks are skipped. Reading stops at the first line that is not a name followed by a
    // number.
    point.assign(m.environment().read()->next_id(), 0.0);
    std::ifstream in(point_path);
    std::string name;
    double value;
    while (in >> name >> value) {
      auto v = m.environment().get_variable(name);
      if (v.ok()) point[v->id()] = value;
    }
  }
  std::ostringstream out;
  // Numbers go through json_number, which formats them itself; the precision set here affects only
  // values streamed directly.
  out.precision(17);
  auto env = m.environment().read();
  out << "{\"name\": ";
  json_string(out, m.name());
  out << ", \"sense\": \"" << (m.sense() == Sense::Min ? "min" : "max") << "\", \"columns\": {";
  bool first = true;
  for (const auto& [id, rec] : env->variables()) {
    if (!first) out << ", ";
    first = false;
    json_string(out, rec.name);
    out << ": {\"type\": \"" << to_text(rec.vtype) << "\", \"lower\": ";
    json_bound(out, rec.bounds.lower);
    out << ", \"upper\": ";
    json_bound(out, rec.bounds.upper);
    out << '}';
  }
  out << "}, \"objective\": ";
  json_terms(out, m.objective(), *env);
  out << ", \"rows\": [";
  first = true;
  for (const auto& e : m.constraints()) {
    if (!first) out << ", ";
    first = false;
    out << "{\"name\": ";
    json_string(out, e.key);
    out << ", \"cmp\": \"" << to_text(e.value.comparator()) << "\", \"rhs\": ";
    json_number(out, e.value.rhs());
    out << ", \"lhs\": ";
    json_terms(out, e.value.lhs(), *env);
    // Activities are printed only when the point vector is non-empty. An environment with next_id
    // 0 also leaves it empty, even when a point file is given.
    if (!point.empty()) {
      out << ", \"activity\": ";
      json_number(out, e.value.lhs().evaluate_values(point).expect());
    }
    out << '}';
  }
  out << ']';
  if (!point.empty()) {
    out << ", \"objective_at_point\": ";
    json_number(out, m.objective().evaluate_values(point).expect());
  }
  out << "}\n";
  // The whole JSON text is assembled first and then printed in a single write.
  std::cout << out.str();
  return 0;
}

// Reads with our reader and prints what our writer makes of the model.
int rewrite(const Format& f, const std::string& path) {
  auto text = translate::read_text_file(path);
  // A file that cannot be read exits with 1 and prints nothing, unlike a failure of the reader or
  // the writer.
  if (!text.ok()) return 1;
  auto model = f.read(*text);
  if (!model.ok()) {
    std::cerr << model.error().message() << "\n";
    return 1;
  }
  auto again = f.write(*model);
  if (!again.ok()) {
    std::cerr << again.error().message() << "\n";
    return 1;
  }
  std::cout << *again;
  return 0;
}

// Each model is built once and written in every format. The first failure ends the run with 1, but
// files already written stay and are already listed.
int write_all(const std::string& dir) {
  for (const Entry& e : kModels) {
    const Model m = e.make();
    for (const Format& f : kFormats) {
      auto text = f.write(m);
      if (!text.ok()) {
        std::cerr << e.name << "." << f.name << ": " << text.error().message() << "\n";
        return 1;
      }
      const std::string path = dir + "/" + e.name + "." + f.name;
      if (!translate::write_text_file(*text, path).ok()) return 1;
      // Each line follows the format "<format> <model> <path> <0|1>", with the last field taken
      // from the table's solve flag.
      std::cout << f.name << ' ' << e.name << ' ' << path << ' ' << (e.solve ? 1 : 0) << '\n';
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments the mode is empty, so the usage text is printed and the exit code is 2.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write" && argc == 3) return write_all(argv[2]);
  if (mode == "rewrite" && argc == 4) {
    const Format* f = find_format(argv[2]);
    // An unknown format gives 2, which keeps it apart from 1 for a failed read or write.
    return f == nullptr ? 2 : rewrite(*f, argv[3]);
  }
  if (mode == "describe" && (argc == 4 || argc == 5)) {
    const Format* f = find_format(argv[2]);
    if (f == nullptr) return 2;
    return describe(*f, argv[3], argc == 5 ? argv[4] : nullptr);
  }
  std::cerr << "usage: translate_corpus write <dir> | describe <format> <file> [<point file>] | rewrite <format> "
               "<file>\n";
  return 2;
}
