#include "python/binding/unwinder.h"

#include <execinfo.h>

#include <cstdlib>

#include "python/binding/exceptions.h"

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

py::PythonError internal_panic(std::string_view text) {
  std::string message = "internal panic: ";
  message += text;
  return py::PythonError::with_text(py::exception_accessor<py::ExcId::PyInternalPanicError>,
                                    std::move(message));
}

py::PythonError out_of_memory() {
  return py::PythonError::without_args(py::memory_error);
}

}  // namespace ov::unwind
