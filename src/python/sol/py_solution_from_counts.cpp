// `PySolution.from_counts`: bit strings with their counts, one sample per
// string, the k-th character read (in the reading direction) going to the
// k-th name. Columns follow creation order whatever the name order.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/simd/isa.h"
#include "core/solution/bit_strings.h"
#include "python/binding/dict_items.h"
#include "python/binding/members.h"
#include "python/sol/creation.h"
#include "python/sol/solution_blocks.h"

namespace ov::py {
namespace {

// The counts dict: bit string to count, in the dict's order. Each key is
// packed to bits as it is met, before its count is converted (which may run
// Python code that takes keys out of the dict): nothing of a key is kept but
// its bits, and its text is read once, where it lies. The strings' width is
// not known yet, so the packer takes the first key's.
struct CountsArg {
  std::optional<BitStringColumns::Packer> bits;  // from the first key on
  std::vector<std::uint64_t> counts;

  static PyResult<CountsArg> from_py(PyObject* o) {
    if (!PyDict_Check(o)) return cast_error(o, "PyDict");
    CountsArg c;
    const auto size = static_cast<std::size_t>(PyDict_GET_SIZE(o));
    c.counts.reserve(size);
    // An ASCII str key and an int count below 2^63, the usual item, are read
    // with no Python code and cannot fail; every other item takes the
    // general path, which may run Python code or fail.
    auto plain = [&c, size](PyObject* key, PyObject* value) {
      if (!PyUnicode_Check(key) || !PyUnicode_IS_COMPACT_ASCII(key) || !PyLong_CheckExact(value)) return false;
      int overflow = 0;
      const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
      if (v < 0) return false;  // also -1 for a count past 2^63 - 1, which overflowed
      c.add_key(ascii_text(key), size);
      c.counts.push_back(static_cast<std::uint64_t>(v));
      return true;
    };
    OV_PY_CHECK(for_each_item(o, plain, [&c, size](PyObject* key, PyObject* value) -> PyStatus {
      if (!PyUnicode_Check(key)) return cast_error(key, "PyString");
      OV_PY_TRY(std::string_view text, key_text(key));
      c.add_key(text, size);
      OV_PY_TRY(std::uint64_t v, FromPy<std::uint64_t>::convert(value));
      c.counts.push_back(v);
      return None{};
    }));
    return c;
  }

  // The columns of the strings, each `width` characters, or the failure of
  // the first that is not.
  Result<BitStringColumns> finish(std::size_t width) && {
    BitStringColumns::Packer packer = bits ? std::move(*bits) : BitStringColumns::Packer(width, 0, simd::active());
    return std::move(packer).finish(width);
  }

 private:
  // Packs a key's text, the packer made at the first key's width.
  void add_key(std::string_view text, std::size_t expected) {
    if (!bits) [[unlikely]] bits.emplace(text.size(), expected, simd::active());
    bits->add(text);
  }

  // The text of a compact ASCII str, where it lies (without a call: 10% off
  // a from_counts of 10^6 strings of 20, fresh_bench.py F1).
  static std::string_view ascii_text(PyObject* key) {
    return std::string_view(static_cast<const char*>(PyUnicode_DATA(key)),
                            static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)));
  }

  // The key's ASCII data where it lies, or the UTF-8 form the str object
  // caches.
  static PyResult<std::string_view> key_text(PyObject* key) {
    if (PyUnicode_IS_COMPACT_ASCII(key)) return ascii_text(key);
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key, &size);
    if (text == nullptr) return PythonError::fetch();
    return std::string_view(text, static_cast<std::size_t>(size));
  }
};

Error translation(const char* text) { return Error(ErrorKind::Translation, text); }

// A name of the name list: its variable's id and type, and its place k.
struct NamedVariable {
  VarId id;
  Vtype vtype;
  std::size_t k;
};

// The solution of the counts, or the first failure; `refused` takes a
// Python-side refusal.
Result<Solution> build(Solution s, const SharedEnvironment& env, CountsArg& data, const std::string& bit_order,
                       std::optional<std::vector<std::string>> var_order, std::optional<PythonError>& refused) {
  std::vector<std::string> names;
  std::vector<NamedVariable> by_id;
  {
    auto e = env.read();
    if (var_order) {
      names = std::move(*var_order);
    } else {
      names.reserve(e->size());
      for (const auto& entry : e->variables()) names.push_back(entry.value.name);
    }
    // The first name in order that the environment lacks is reported.
    by_id.reserve(names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
      OV_TRY(VarId id, e->id_of(names[k]));
      by_id.push_back({id, e->record(id).vtype, k});
    }
  }
  // By id, and by place among equal ids: the columns' order (creation order,
  // whatever the name order), with the repeats of a name side by side. The
  // repeat reported is the one earliest in the name list.
  std::sort(by_id.begin(), by_id.end(),
            [](const NamedVariable& a, const NamedVariable& b) { return a.id != b.id ? a.id < b.id : a.k < b.k; });
  std::size_t repeat = names.size();
  for (std::size_t i = 1; i < by_id.size(); ++i) {
    if (by_id[i].id == by_id[i - 1].id) repeat = std::min(repeat, by_id[i].k);
  }
  if (repeat < names.size()) {
    refused = PythonError::with_text(value_error, "`var_order` names the variable '" + names[repeat] + "' twice");
    return s;
  }
  // The position among the solution's columns of the k-th name's column.
  std::vector<std::size_t> column_of(names.size());
  for (const NamedVariable& v : by_id) {
    column_of[v.k] = s.samples.size();
    if (v.vtype == Vtype::Binary) {
      s.add_empty_binary_column(names[v.k]);
    } else if (v.vtype == Vtype::Spin) {
      s.add_empty_spin_column(names[v.k]);
    } else {
      return translation("solution contains reference to non-binary or non-spin variables.");
    }
  }
  bool rtl = false;
  if (bit_order == "RTL") {
    rtl = true;
  } else if (bit_order != "LTR") {
    return translation("`bit_order` must be 'RTL' or 'LTR'.");
  }
  const std::size_t width = names.size();
  OV_TRY(BitStringColumns bits, std::move(data).finish(width));
  // The k-th name reads the k-th character in the reading direction.
  std::vector<SampleColumn*> columns(width);
  for (std::size_t k = 0; k < width; ++k) columns[k] = &s.samples.at_index(column_of[k]).value;
  SampleColumn::reserve_together(columns, bits.size());
  for (std::size_t k = 0; k < width; ++k) {
    SampleColumn& column = *columns[k];
    const bool spin = column.kind() == ColumnKind::Spin;
    bits.append_position(rtl ? width - 1 - k : k, spin ? 1.0 : 0.0, spin ? -1.0 : 1.0, column.mutable_values(),
                         simd::active());
  }
  s.counts = std::move(data.counts);
  return s;
}

PyResult<Ref> from_counts(CountsArg data, std::optional<SharedEnvironment> env, std::optional<ModelHandles> model,
                          std::optional<TimingArg> timing, std::optional<SenseArg> sense, std::string bit_order,
                          std::optional<std::vector<double>> energies,
                          std::optional<std::vector<std::string>> var_order) {
  OV_PY_CHECK(creation::check_exclusive(env.has_value(), model.has_value(), sense.has_value()));
  OV_PY_TRY(SharedEnvironment environment, creation::resolve_environment(std::move(env), model));
  Solution s = creation::start(sense, model, timing);
  OV_PY_CHECK(creation::check_energies_length(energies, data.counts.size()));
  s.raw_energies = std::move(energies);
  std::optional<PythonError> refused;
  Result<Solution> built = build(std::move(s), environment, data, bit_order, std::move(var_order), refused);
  if (refused) return std::move(*refused);
  if (!built.ok()) return creation::raise_unexpected(std::move(built).error());
  // Distinct strings of one length, read character by character into
  // distinct columns, give distinct samples: aggregation would merge nothing.
  return creation::wrap(creation::finish_core(std::move(built).value(), model, true, false));
}

constexpr const char* kFromCountsDoc =
    "A solution from measurement counts: a dict from bit strings to how often each was observed.\n\n"
    "Each bit string is one sample. A binary variable reads '0' as 0 and '1' as 1, a spin\n"
    "variable '0' as +1 and '1' as -1. With a model, the samples are evaluated against it.\n\n"
    "Parameters\n----------\ndata : dict of str to int\n"
    "    The counts; each bit string has one character per variable.\nenv : PyEnvironment or None\n"
    "    The environment of the variables; None takes the model's, or the active one.\n"
    "model : PyModel or None\n"
    "    A model that gives the environment and the sense, and against which the samples are\n"
    "    evaluated (objective values, feasibility, constraint flags).\n"
    "timing : PyTiming or None\n    The solve's timing.\nsense : PySense or None\n"
    "    The optimisation sense; the model's when a model is given, else minimise.\nbit_order : str\n"
    "    \"RTL\" reads each bit string from its last character to its first, so the last\n"
    "    character goes to the first variable; \"LTR\" reads from the first character to the\n"
    "    last, so the first character goes to the first variable. Nothing else is accepted.\n"
    "energies : sequence of float or None\n    The solver's energy of each bit string.\n"
    "var_order : sequence of str or None\n"
    "    The variable each character is read into, in reading order; by default the\n"
    "    environment's variables in creation order. The columns follow creation order either way.\n\n"
    "Returns\n-------\nPySolution\n\n"
    "Raises\n------\nValueError\n    If both `env` and `model`, or both `model` and `sense`, are given, or if\n"
    "    `energies` does not hold one entry per bit string (none for an empty `data`).\n"
    "PyNoActiveEnvironmentFoundError\n"
    "    If neither `env` nor `model` is given and no environment is active.\n"
    "PyTranslationError\n"
    "    If `bit_order` is neither \"RTL\" nor \"LTR\", a character is neither '0' nor '1', or a\n"
    "    variable read is neither binary nor spin.\n"
    "PySampleIncorrectLengthError\n    If a bit string has not one character per variable.";

using M = Members<PySolution>;
const MemberDef kMembers[] = {
    M::static_method<"from_counts(data, env, model, timing, sense, bit_order, energies, var_order)",
                     &from_counts>(kFromCountsDoc),
};

}  // namespace

const MemberBlock kSolutionFromCountsBlock{kMembers, {}};

}  // namespace ov::py
