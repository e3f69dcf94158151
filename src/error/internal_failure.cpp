/*
 * Reports and throws internal and input failures. A process-wide atomic hook, swapped by
 * swap_failure_hook, decides where reports go: the InternalFailure constructor hands the source
 * location and text to the hook, or to standard_failure_report on stderr when none is set. Every
 * InternalFailure is therefore reported at the moment it is built, before it is thrown. The fail_
 * functions format fixed texts and throw with the caller's location.
 */
#include "error/internal_failure.h"

#include <atomic>
#include <cstdio>

#include "error/error.h"

namespace ov {
namespace failure_detail {
std::atomic<FailureHook> hook{nullptr};
}  // namespace failure_detail

namespace {
std::atomic<FailureHook>& g_hook = failure_detail::hook;
}  // namespace

// Returns the previous hook so a caller can restore it; installing nullptr brings back the stderr
// report.
FailureHook swap_failure_hook(FailureHook hook) {
  return g_hook.exchange(hook, std::memory_order_acq_rel);
}

std::string failure_info_text(const FailureInfo& info) {
  std::string out = "internal failure at ";
  out += info.location.file_name();
  out += ':';
  out += std::to_string(info.location.line());
  out += ':';
  out += std::to_string(info.location.column());
  out += ":\n";
  out += info.text;
  return out;
}

// Written as one block and flushed at once, so the report is out even if the process ends straight
// after.
void standard_failure_report(const FailureInfo& info) {
  std::string text = failure_info_text(info);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

InternalFailure::InternalFailure(const std::string& text, std::source_location location)
    : std::runtime_error(text), location_(location) {
  // The acquire load pairs with the acq_rel exchange, so a hook installed on another thread is
  // seen together with what that thread set up before installing it.
  FailureHook hook = g_hook.load(std::memory_order_acquire);
  FailureInfo info{location, text};
  if (hook != nullptr) {
    hook(info);
  } else {
    standard_failure_report(info);
  }
}

void fail(std::string_view text, std::source_location location) {
  throw InternalFailure(std::string(text), location);
}

namespace {

std::string unexpected_error_text(const Error& error) { return "unexpected error result: " + error.debug(); }

// E.g. length 3 and index 5 give "index out of bounds: the len is 3 but the index is 5".
std::string index_text(std::size_t length, std::size_t index) {
  return "index out of bounds: the len is " + std::to_string(length) + " but the index is " +
         std::to_string(index);
}

}  // namespace

void fail_unexpected_error(const Error& error, std::source_location location) {
  throw InternalFailure(unexpected_error_text(error), location);
}

void fail_missing_value(std::source_location location) {
  throw InternalFailure("unexpected missing value", location);
}

void fail_index(std::size_t length, std::size_t index, std::source_location location) {
  throw InternalFailure(index_text(length, index), location);
}

void fail_missing_key(std::source_location location) {
  throw InternalFailure("missing key", location);
}

void fail_not_implemented(std::source_location location) {
  throw InternalFailure("not implemented", location);
}

// The same texts as the internal variants, but thrown as InputFailure.
void fail_input(std::string_view text, std::source_location location) {
  throw InputFailure(std::string(text), location);
}

void fail_input_index(std::size_t length, std::size_t index, std::source_location location) {
  throw InputFailure(index_text(length, index), location);
}

void fail_input_error(const Error& error, std::source_location location) {
  throw InputFailure(unexpected_error_text(error), location);
}

}  // namespace ov
