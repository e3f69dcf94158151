#include "python/binding/unwinder.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

#include "python/binding/exceptions.h"
#include "python/binding/stack_room.h"

namespace ov::unwind {
namespace {

// The calling thread's last report. `borrowed` guards against re-entry on the
// same thread only; the slot belongs to its thread and needs no lock.
struct ReportSlot {
  bool borrowed = false;
  std::optional<std::string> report;
};

thread_local ReportSlot t_slot;

std::string capture_trace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += std::to_string(i);
    out += ": ";
    out += symbols != nullptr ? symbols[i] : "<unknown>";
    out += '\n';
  }
  std::free(symbols);
  return out;
}

void store_report(std::string text) {
  if (t_slot.borrowed) fail("report slot already borrowed");
  t_slot.borrowed = true;
  t_slot.report = std::move(text);
  t_slot.borrowed = false;
}

}  // namespace

void report_hook(const FailureInfo& info) {
  standard_failure_report(info);
  std::string text = failure_info_text(info);
  text += '\n';
  text += capture_trace();
  store_report(std::move(text));
}

void report_foreign(std::string_view text) {
  FailureInfo info{std::source_location::current(), text};
  report_hook(info);
}

std::optional<std::string> last_report() { return t_slot.report; }

namespace {

// What the guard answers: lazy errors.
struct GuardAnswers {
  static py::PythonError recursion(const char* text) {
    // Not a failure: nothing is reported.
    return py::PythonError::with_static(py::recursion_error, text);
  }
  static py::PythonError internal(std::string_view text) {
    std::string message = "internal panic: ";
    message += text;
    return py::PythonError::with_text(py::exception_accessor<py::ExcId::PyInternalPanicError>,
                                      std::move(message));
  }
  static py::PythonError foreign(std::string_view text) {
    report_foreign(text);
    return internal(text);
  }
  static py::PythonError out_of_memory() { return py::PythonError::without_args(py::memory_error); }
};

// What an entry answers: the error raised now.
struct EntryAnswers {
  static void recursion(const char* text) noexcept { py::raise_recursion_error(text); }
  static void internal(std::string_view text) noexcept {
    try {
      if (text.empty()) text = kFallbackText;
      py::Ref s = py::Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
      if (!s) fail("Python API call failed");
      PyErr_SetObject(py::internal_failure_type(), s.get());
    } catch (...) {
      std::fputs("uncaught panic at ffi boundary\n", stderr);
      std::abort();
    }
  }
  static void foreign(std::string_view text) noexcept { internal(text); }
  static void out_of_memory() noexcept { PyErr_NoMemory(); }
};

// The one mapping from exception types to answers.
template <class Answers>
auto translate_current() {
  try {
    throw;
  } catch (const py::StackExhausted& e) {
    return Answers::recursion(e.text);
  } catch (const InternalFailure& e) {
    // Reported by the failure hook as it was thrown.
    return Answers::internal(e.what());
  } catch (const std::bad_alloc&) {
    return Answers::out_of_memory();
  } catch (const std::length_error&) {
    // A container asked for more than it can ever hold: out of memory too.
    return Answers::out_of_memory();
  } catch (const std::exception& e) {
    return Answers::foreign(e.what());
  } catch (...) {
    return Answers::foreign(kFallbackText);
  }
}

}  // namespace

namespace {

// A last-resort MemoryError may be one shared instance, the pending one too:
// it is not made its own context.
void keep_as_context(PyObject* answer, py::Ref pending) {
  if (answer != pending.get()) PyException_SetContext(answer, pending.release());
}

}  // namespace

// The failing code may have left a Python exception pending (a failed call
// whose error it did not take). Nothing can be made with one pending (the
// call that builds a class or an exception would fail), so it is taken out
// first and then kept as the answer's context: both reach Python.
py::PythonError error_at_guard() {
  py::Ref pending = py::take_raised_exception();
  py::PythonError answer = translate_current<GuardAnswers>();
  if (pending) keep_as_context(answer.value(), std::move(pending));
  return answer;
}

void raise_at_entry() noexcept {
  py::Ref pending = py::take_raised_exception();
  translate_current<EntryAnswers>();
  if (!pending) return;
  py::Ref answer = py::take_raised_exception();
  if (!answer) return py::set_raised_exception(std::move(pending));
  keep_as_context(answer.get(), std::move(pending));
  py::set_raised_exception(std::move(answer));
}

}  // namespace ov::unwind
