// `PySolution`: the class definition with its blocks, the conversions of
// solution arguments, and the members that need no file of their own:
// indexing and iteration, text forms, comparison, encoding and capsules.
#include "python/sol/py_solution.h"

#include <string>

#include "io/format_mode.h"
#include "io/sol/solution_repr.h"
#include "io/sol/solution_text.h"
#include "python/binding/blob.h"
#include "python/binding/capsule.h"
#include "python/binding/core_result.h"
#include "python/binding/fixed_errors.h"
#include "python/binding/members.h"
#include "python/expr/comparison.h"
#include "python/sol/solution_blocks.h"
#include "serializer/versionize.h"

namespace ov::py {
namespace {

// Slot for the attribute name `_s`, handed to `extract_native` when `extract_solution` looks past
// a non-`PySolution` argument.
PyObject* g_s_attr = nullptr;

// `_to_capsule` and `_from_capsule` both pass this name, so a capsule made by one is opened by the
// other under the same name.
constexpr const char* kCapsuleName = "builtins.capsule.PySolution";

using SolutionRef = SelfRef<PySolution>;

// ---- Indexing and iteration ----

std::size_t solution_len(const SolutionRef& self) { return self->read()->num_samples(); }

// Converts the key through `__index__`, checks its sign and then the sample count, and returns a
// `PyResultView` holding another handle to the same solution and the index; the view reads the
// solution again on each access.
PyResult<Ref> solution_getitem(PyObject* self, PyObject* key) {
  OV_PY_TRY(SolutionRef s, extract_ref<PySolution>(self));
  // Any failure of the integer conversion (a float, a str, a slice, an int
  // beyond 64 bits) is the one indexing type error; an exception of a
  // raising `__index__` that passes through comes out as it is.
  Ref index = Ref::steal(PyNumber_Index(key));
  long long i = -1;
  if (index) {
    int overflow = 0;
    i = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    // Clearing `index` sends an int beyond 64 bits, or a failed read, down the same path as a key
    // with no `__index__`.
    if (overflow != 0 || (i == -1 && PyErr_Occurred())) index = Ref();
  }
  if (!index) {
    OV_PY_CHECK(clear_unless_passing());
    return fixed::unsupported_indexing_type();
  }
  // The sign is tested before the cast below, so -1 gives `negative_index(-1)` rather than
  // wrapping to 2^64-1 and failing the bounds test.
  if (i < 0) return fixed::negative_index(i);
  auto sample = static_cast<std::uint64_t>(i);
  // The read guard lives only for this expression, so the count is checked under the lock and the
  // view is created after it is released; e.g. with 3 samples, index 3 fails here.
  if (sample >= s->read()->num_samples()) return fixed::index_out_of_bounds(sample);
  return new_object<PyResultView>(SamplePosition{s.value(), sample});
}

// The iterator starts at sample 0 with its own handle; no lock is taken until it is advanced.
NewObject<PyResultIterator> solution_iter(const SolutionRef& self) {
  return NewObject<PyResultIterator>{SamplePosition{self.value(), 0}};
}

// ---- Text forms and comparison ----

std::string solution_str(const SolutionRef& self) {
  // The temporary guard from `read()` lasts until the end of the formatting call, so the whole
  // text is built under one read lock.
  std::string out;
  sol::fmt_solution_str(*self->read(), FormatMode::plain(), out);
  return out;
}

std::string solution_repr(const SolutionRef& self) {
  std::string out;
  sol::fmt_solution_repr(*self->read(), FormatMode::plain(), out);
  return out;
}

// A receiver that is not a `PySolution`, or an argument `extract_solution` refuses, gives
// NotImplemented so Python can try the other operand.
PyResult<Ref> solution_eq(PyObject* self, PyObject* other) {
  auto receiver = operand<PySolution, false>(self);
  if (!receiver) return not_implemented();
  auto o = extract_solution(other);
  if (!o.ok()) return not_implemented(std::move(o).error());
  const Shared<Solution>& a = receiver->value();
  const Shared<Solution>& b = o.value();
  bool equal = false;
  if (a.same(b)) {
    // One lock for both sides: a second read lock of the same holder could
    // wait behind a writer queued in between.
    auto g = a.read();
    equal = g->eq(*g);
  } else {
    // Both guards stay alive until `equal` is set, so neither side can change during the
    // comparison.
    auto ga = a.read();
    auto gb = b.read();
    equal = ga->eq(*gb);
  }
  return Ref::borrow(equal ? Py_True : Py_False);
}

// ---- print ----

// An option word; the parser's text is the `ValueError` of a word it refuses.
template <class T, OptionWord<T> (*Parse)(std::string_view)>
struct WordArg {
  T value;
  // A non-string fails in the string conversion; a string the parser refuses becomes a
  // `ValueError` carrying the parser's own text.
  static PyResult<WordArg> from_py(PyObject* o) {
    OV_PY_TRY(std::string s, FromPy<std::string>::convert(o));
    OptionWord<T> w = Parse(s);
    if (!w.value) return PythonError::with_text(value_error, std::move(w.error));
    return WordArg{*w.value};
  }
};
using LayoutArg = WordArg<Layout, &parse_layout>;
using MetadataArg = WordArg<MetadataPosition, &parse_metadata_position>;

// A size: a signed 64-bit integer, then refused when negative.
struct SizeArg {
  std::uint64_t value;
  static PyResult<SizeArg> from_py(PyObject* o) {
    // An int outside the signed 64-bit range fails in this conversion before the sign is ever
    // tested.
    OV_PY_TRY(std::int64_t v, FromPy<std::int64_t>::convert(o));
    // A negative size raises the same error as a negative sample index.
    if (v < 0) return fixed::negative_index(v);
    return SizeArg{static_cast<std::uint64_t>(v)};
  }
};

// Checks each limit against its least value, copies the parsed words and sizes into
// `PrintOptions`, and formats under a single read lock.
PyResult<std::string> solution_print(const SolutionRef& self, LayoutArg layout, SizeArg max_line_len,
                                     SizeArg max_col_len, SizeArg max_lines, SizeArg max_var_name_len,
                                     MetadataArg show_metadata) {
  // Every value came from a non-negative `int64_t`, so this cast back for the error message is
  // exact.
  auto as_ll = [](const SizeArg& a) { return static_cast<long long>(a.value); };
  // The least line width is 5: a `max_line_len` of 4 is refused with the value 4.
  if (max_line_len.value < 5) return fixed::max_line_len_too_small(as_ll(max_line_len));
  // The sizes are unsigned, so testing for zero is the same as requiring at least 1.
  if (max_col_len.value == 0) return fixed::max_col_len_too_small(0);
  if (max_lines.value == 0) return fixed::max_lines_too_small(0);
  if (max_var_name_len.value == 0) return fixed::max_var_name_len_too_small(0);
  PrintOptions options;
  options.max_line_len = max_line_len.value;
  options.max_col_len = max_col_len.value;
  options.max_lines = max_lines.value;
  options.max_var_name_len = max_var_name_len.value;
  options.show_metadata = show_metadata.value;
  options.layout = layout.value;
  std::string out;
  sol::fmt_solution_str(*self->read(), FormatMode::print(options), out);
  return out;
}

// ---- Encoding and capsules ----

PyResult<Ref> solution_encode(const SolutionRef& self, CompressArg compress, LevelArg level) {
  // The lambda confines the read guard, so the lock is released before the Python bytes object is
  // created.
  Result<std::string> blob = [&] {
    auto g = self->read();
    return serialize::encode_solution(*g, compress_flag(compress), compress_level(level));
  }();
  if (!blob.ok()) return to_py_err(std::move(blob).error());
  // A failed `PyBytes_FromStringAndSize` returns null, which `checked_new` turns into the raised
  // error.
  return checked_new(PyBytes_FromStringAndSize(blob->data(), static_cast<Py_ssize_t>(blob->size())));
}

PyResult<Ref> solution_decode(PyTypeObject*, BytesArg data) {
  // An uncompressed message is read where it lies, not copied first:
  // decoding 10^5 x 100 reals from a raw blob on fresh memory faulted 20,200
  // pages (111-118 ms) with the copy, 620 (57 ms) without (fresh_bench.py F5).
  OV_PY_TRY(BlobPayload payload, read_blob_in_place(data.data));
  // The version read from the blob's header selects how the payload is decoded; a decode failure
  // is raised as a Python error.
  OV_PY_TRY(Solution s, raise_error(versionize::decode_solution(payload.bytes(), payload.version)));
  // The decoded solution gets a fresh holder, so it shares nothing with any existing `PySolution`.
  return new_solution_object(std::move(s));
}

PyResult<Ref> solution_to_capsule(const SolutionRef& self) { return make_capsule(self.value(), kCapsuleName); }

PyResult<NewObject<PySolution>> solution_from_capsule(CapsuleArg capsule) {
  // The new `PySolution` keeps the handle read from the capsule, so it reaches the same holder as
  // the object the capsule was made from.
  OV_PY_TRY(Shared<Solution> s, read_capsule<Shared<Solution>>(capsule.capsule, kCapsuleName));
  return NewObject<PySolution>{std::move(s)};
}

// What a blob keeps of a solution's timing.
#define OV_TIMING_ROUND_TRIP                                                                         \
  "\n\nThe start and end of `runtime` are kept as seconds since 1970 in doubles: they come back\n"   \
  "within a microsecond for present-day times, so the decoded solution of one with a runtime is\n" \
  "in general not `==` to it. The rest comes back as it was."

constexpr const char* kSolutionEncodeDoc = OV_ENCODE_DOC_NOTED(OV_TIMING_ROUND_TRIP)
    "\n    Also when a per-sample list does not hold one entry per sample, as the setters of\n"
    "    `obj_values` and `raw_energies` allow, or when flags of constraints or variables\n"
    "    outlive every column (removed): such a blob would not read back. The message names\n"
    "    the list and both lengths.";

constexpr const char* kPrintDoc =
    "The solution as a table text (nothing is printed); every argument is required. `str()` is\n"
    "print('column', 80, 5, 10, 10, 'after'). A value the solution does not hold (no such list,\n"
    "or one shorter than the samples) shows as '?'.\n\n"
    "Parameters\n----------\nlayout : str\n"
    "    'column': a line per sample and a column per variable; 'row': a line per variable and a\n"
    "    column per sample. Either way the best samples come first.\n"
    "max_line_len : int\n    The widest a line may be, at least 5; columns beyond it give way to \"...\".\n"
    "max_col_len : int\n    The width of a number cell, at least 1.\n"
    "max_lines : int\n"
    "    How many samples ('column') or variables ('row') get a line, at least 1; \"...\" follows\n"
    "    when there are more.\n"
    "max_var_name_len : int\n"
    "    How many characters of a name a 'row' label keeps, at least 1; no effect on 'column'.\n"
    "show_metadata : str\n"
    "    Where the feasibility, raw energy, objective value and count go: 'before' or 'after' the\n"
    "    variables, or 'hide'.\n\n"
    "Returns\n-------\nstr\n\n"
    "Raises\n------\nValueError\n"
    "    If `layout` or `show_metadata` is another text, or a limit is negative or below its least\n"
    "    value.";

using M = Members<PySolution>;
// `encode` and `serialize`, and likewise `decode` and `deserialize`, are bound to the same
// function each, so the two names in a pair cannot drift apart.
const MemberDef kMembers[] = {
    M::method<"print($self, layout, max_line_len, max_col_len, max_lines, max_var_name_len, show_metadata)",
              &solution_print>(kPrintDoc),
    M::method<"encode($self, compress=True, level=3)", &solution_encode>(kSolutionEncodeDoc),
    M::method<"serialize($self, compress=True, level=3)", &solution_encode>(
        "Alias for `encode()`.\n\n"
        "See `encode()` for full documentation."),
    M::class_method<"decode($cls, data)", &solution_decode>(OV_DECODE_DOC_NOTED(OV_TIMING_ROUND_TRIP)),
    M::class_method<"deserialize($cls, data)", &solution_decode>(
        "Alias for `decode()`.\n\nSee `decode()` for full documentation."),
    M::method<"_to_capsule($self)", &solution_to_capsule>(),
    M::static_method<"_from_capsule(capsule)", &solution_from_capsule>(),
};
const SlotDef kSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&solution_str>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&solution_repr>>()},
    {Py_tp_richcompare, slot_fn<&richcmp_entry<&equality_richcompare<&solution_eq>>>()},
    {Py_tp_iter, slot_fn<&unary_entry<&solution_iter>>()},
    {Py_mp_length, slot_fn<&len_entry<&solution_len>>()},
    {Py_mp_subscript, slot_fn<&binary_entry<&solution_getitem>>()},
};
const MemberBlock kBlock{kMembers, kSlots};

constexpr const char* kSolutionDoc =
    "Samples of a solver with their counts, energies, objective values, feasibility and timing.\n\n"
    "`len(solution)` is the number of samples. `solution[i]` (an int from 0: no negative index, no\n"
    "slice) and iteration give a `PyResultView` per sample, in sample order, which reads the live\n"
    "solution. `==` compares contents: the columns by name in any order, the values, counts,\n"
    "energies, objective values, flags, feasibility, timing (to the nanosecond: see `encode`) and\n"
    "sense (NaN equals nothing)." OV_NO_ORDERING_DOC;

}  // namespace

// The class is assembled from this file's `kBlock` together with the blocks defined elsewhere,
// such as the column editing block `kSolutionColumnsBlock`.
OV_CLASS(PySolution, kNotSubclassable, kSolutionDoc, kSolutionNewBlock, kSolutionFromDictsBlock, kSolutionFromArraysBlock,
         kSolutionFromCountsBlock, kSolutionMergeBlock, kBlock, kSolutionStatisticsBlock, kSolutionColumnsBlock,
         kSolutionPropertiesBlock);

// The lambda returns the handle it is given, so the caller shares the argument's solution instead
// of receiving a copy of its data.
PyResult<Shared<Solution>> extract_solution(PyObject* o) {
  return extract_native<PySolution>(o, g_s_attr, "_s", "Expected (Py)Solution",
                                    [](const Shared<Solution>& s) { return s; });
}

// The view's handle and sample index are copied out, so the argument keeps pointing at that
// solution and sample after the view object goes away.
PyResult<SampleViewArg> SampleViewArg::from_py(PyObject* o) {
  OV_PY_TRY(SelfRef<PySampleView> v, extract_ref<PySampleView>(o));
  return SampleViewArg{v.value()};
}

PyResult<Ref> sample_value_to_py(const SampleValue& v) {
  // `Real` values become a Python float; every other kind goes through `integer_value` and becomes
  // an int.
  if (v.kind() == ColumnKind::Real) return to_py(v.as_f64());
  return to_py(v.integer_value());
}

PyResult<Ref> new_solution_object(Solution s) {
  // `Shared<Solution>::make` creates the one holder that later handles, views and iterators copy.
  return new_object<PySolution>(Shared<Solution>::make(std::move(s)));
}

}  // namespace ov::py
