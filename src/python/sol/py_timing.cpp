// `PyTiming` and `PyTimer`. Times reach Python as timezone-aware UTC
// datetimes: the Unix epoch in UTC (made once) plus a timedelta of the
// seconds and microseconds since it; nanoseconds below a microsecond are
// dropped there and kept in `total_seconds`.
#include "python/sol/py_timing.h"

#include <datetime.h>

#include <string>

#include "io/timing/timing_text.h"
#include "python/binding/core_result.h"
#include "python/binding/fixed_errors.h"
#include "python/binding/members.h"
#include "python/expr/comparison.h"

namespace ov::py {
namespace {

// Set once under the interpreter lock; never released.
PyObject* g_epoch = nullptr;

// Imports the datetime C API on first use; if the import leaves the API pointer null, the pending
// Python error is returned.
PyStatus load_datetime() {
  if (PyDateTimeAPI == nullptr) {
    PyDateTime_IMPORT;
    if (PyDateTimeAPI == nullptr) return PythonError::fetch();
  }
  return None{};
}

// Builds a `datetime.timedelta` from days, seconds and microseconds; each int is a new reference
// stolen by a `Ref`, and any failed step returns the Python error it set.
PyResult<Ref> timedelta(long long days, long long seconds, long long micros) {
  OV_PY_CHECK(load_datetime());
  // The timedelta constructor normalises and range-checks its arguments.
  Ref d = Ref::steal(PyLong_FromLongLong(days));
  Ref s = Ref::steal(PyLong_FromLongLong(seconds));
  Ref u = Ref::steal(PyLong_FromLongLong(micros));
  if (!d || !s || !u) return PythonError::fetch();
  Ref args = Ref::steal(PyTuple_Pack(3, d.get(), s.get(), u.get()));
  if (!args) return PythonError::fetch();
  Ref delta = Ref::steal(PyObject_Call(reinterpret_cast<PyObject*>(PyDateTimeAPI->DeltaType), args.get(), nullptr));
  if (!delta) return PythonError::fetch();
  return delta;
}

// Converts a Unix time to an aware UTC datetime as epoch plus timedelta; for example, secs 90061
// and nanos 1500 give days 1, seconds 3661 and micros 1, which is 1970-01-02 01:01:01.000001 UTC.
PyResult<Ref> datetime_of(const SystemTime& t) {
  OV_PY_CHECK(load_datetime());
  // The epoch is created on the first call and cached in `g_epoch` for later ones.
  if (g_epoch == nullptr) {
    g_epoch = PyDateTimeAPI->DateTime_FromDateAndTime(1970, 1, 1, 0, 0, 0, 0, PyDateTime_TimeZone_UTC,
                                                       PyDateTimeAPI->DateTimeType);
    if (g_epoch == nullptr) return PythonError::fetch();
  }
  OV_PY_TRY(Ref delta, timedelta(t.secs / 86400, t.secs % 86400, t.nanos / 1000));
  Ref sum = Ref::steal(PyNumber_Add(g_epoch, delta.get()));
  if (!sum) return PythonError::fetch();
  return sum;
}

// A failed `Timing::total` becomes the fixed timing error, carrying the core error's message.
PyResult<Duration> total_of(const Timing& t) {
  auto d = t.total();
  if (!d.ok()) return fixed::timing_not_computable(d.error().message());
  return d.value();
}

// ---- PyTiming ----

using TimingRef = SelfRef<PyTiming>;
using TimingMut = SelfMut<PyTiming>;

PyResult<Ref> timing_start(const TimingRef& self) { return datetime_of(self->start); }
PyResult<Ref> timing_end(const TimingRef& self) { return datetime_of(self->end); }

PyResult<Ref> timing_total(const TimingRef& self) {
  OV_PY_TRY(Duration d, total_of(self.value()));
  // Whole seconds below 2^63: a span of the wall clock.
  auto secs = static_cast<long long>(d.secs);
  // The duration is split as in `datetime_of`: whole days, the remaining seconds, and nanoseconds
  // truncated to microseconds.
  return timedelta(secs / 86400, secs % 86400, d.nanos / 1000);
}

PyResult<double> timing_total_seconds(const TimingRef& self) {
  OV_PY_TRY(Duration d, total_of(self.value()));
  return d.as_secs_f64();
}

// None when no QPU time has been recorded.
std::optional<double> timing_qpu(const TimingRef& self) { return self->qpu; }

PyStatus timing_set_qpu(const TimingMut& self, std::optional<double> value) {
  // A negative value is refused before any change; None clears the QPU time.
  if (value && *value < 0.0) return fixed::qpu_time_negative();
  self.value().qpu = value;
  return None{};
}

PyStatus timing_add_qpu(const TimingMut& self, double value) {
  if (value < 0.0) return fixed::qpu_time_negative();
  // An absent QPU time counts as zero, so adding 2.5 to None gives 2.5 and adding 2.5 to 1.0 gives
  // 3.5.
  self.value().qpu = value + self->qpu.value_or(0.0);
  return None{};
}

// The same text serves both str and repr.
std::string timing_text(const TimingRef& self) {
  std::string out;
  timing::fmt_timing(self.value(), out);
  return out;
}

// Two timings are equal when start and end match and their QPU times are both absent, or both
// present and equal.
bool same_timing(const Timing& a, const Timing& b) {
  // QPU times compare as floats: NaN equals nothing.
  return a.start == b.start && a.end == b.end && a.qpu.has_value() == b.qpu.has_value() &&
         (!a.qpu || *a.qpu == *b.qpu);
}

// Anything that is not a usable `PyTiming` on either side gives NotImplemented, so Python tries
// the other operand's comparison or falls back to identity.
PyResult<Ref> timing_eq(PyObject* self, PyObject* other) {
  auto receiver = operand<PyTiming, false>(self);
  if (!receiver) return not_implemented();
  if (!is_instance<PyTiming>(other)) return not_implemented();
  auto o = SelfRef<PyTiming>::take(other);
  if (!o.ok()) return not_implemented();
  // The result is a borrowed True or False from the field comparison.
  return Ref::borrow(same_timing(receiver->value(), o.value().value()) ? Py_True : Py_False);
}

constexpr const char* kTotalDoc =
    "The difference of the end and start time.\n\nRaises\n------\nRuntimeError\n    If total cannot be "
    "computed due to an inconsistent start or end time.";
constexpr const char* kTotalSecondsDoc =
    "The total time in seconds an algorithm needed to run. Computed as the\ndifference of end and start "
    "time.\n\nRaises\n------\nRuntimeError\n    If total_seconds cannot be computed due to an inconsistent "
    "start or end time.";
constexpr const char* kQpuDoc = "The qpu usage time of the algorithm this timing object was created for.";
constexpr const char* kAddQpuDoc =
    "Add qpu usage time to the qpu usage time already present. If the current "
    "value\nis None, this method acts like a setter.\n\nParameters\n----------\nvalue : float\n    The value "
    "to add to the already present qpu value.\n\nRaises\n------\nValueError\n    If `value` is negative.";

using T = Members<PyTiming>;
const MemberDef kTimingMembers[] = {
    T::getter<"start", &timing_start>("The wall-clock time the solve started, a datetime."),
    T::getter<"end", &timing_end>("The wall-clock time the solve ended, a datetime."),
    T::getter<"total", &timing_total>(kTotalDoc),
    T::getter<"total_seconds", &timing_total_seconds>(kTotalSecondsDoc),
    T::getter<"qpu", &timing_qpu>(kQpuDoc),
    T::setter<"qpu(value)", &timing_set_qpu>(),
    T::method<"add_qpu($self, value)", &timing_add_qpu>(kAddQpuDoc),
};
// Rich comparison goes through `equality_richcompare`, with `timing_eq` as its equality test.
const SlotDef kTimingSlots[] = {
    {Py_tp_str, slot_fn<&unary_entry<&timing_text>>()},
    {Py_tp_repr, slot_fn<&unary_entry<&timing_text>>()},
    {Py_tp_richcompare, slot_fn<&richcmp_entry<&equality_richcompare<&timing_eq>, kUnguarded>>()},
};
const MemberBlock kTimingBlock{kTimingMembers, kTimingSlots};

// ---- PyTimer ----

NewObject<PyTimer> timer_start() { return NewObject<PyTimer>{Timing::now()}; }
// Each stop builds a new timing from the stored start; the timer's own value is only read.
NewObject<PyTiming> timer_stop(const SelfRef<PyTimer>& self) {
  return NewObject<PyTiming>{Timing::from_start(self.value())};
}

using M = Members<PyTimer>;
const MemberDef kTimerMembers[] = {
    M::static_method<"start()", &timer_start>(
        "Create a timer that starts counting immediately.\n\nReturns\n-------\nTimer\n"
        "    The timer.\n\n"
        "Notes\n-----\nThe Timer is a `PyTimer`."),
    M::method<"stop($self)", &timer_stop>(
        "Stop the timer, and get the resulting `Timing` object.\n\nReturns\n-------\n"
        "Timing\n    The timing object that holds the start and end time.\n\n"
        "Notes\n-----\nThe Timing is a new `PyTiming`. The timer does not change: each call gives a\n"
        "timing from the same start."),
};
const MemberBlock kTimerBlock{kTimerMembers, {}};

}  // namespace

// Both classes are registered as not subclassable, each with its member block.
OV_CLASS(PyTiming, kNotSubclassable,
         "When a solve started and ended, and the QPU time it used.",
         kTimingBlock);
OV_CLASS(PyTimer, kNotSubclassable,
         "Measures a solve: `start()` it, then `stop()` gives the `PyTiming`.",
         kTimerBlock);

PyResult<TimingArg> TimingArg::from_py(PyObject* o) {
  // The argument is borrowed as a `PyTiming` and its value copied, so the setter that takes it
  // keeps no link to the Python object.
  OV_PY_TRY(SelfRef<PyTiming> t, extract_ref<PyTiming>(o));
  return TimingArg{t.value()};
}

}  // namespace ov::py
