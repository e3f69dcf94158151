/*
 * Keeps the per-thread lock count and the process-wide queue of references dropped without the
 * lock. An entry that sees the queue exists drains it under the interpreter lock.
 */
#include "python/binding/gil.h"

#include <cassert>
#include <mutex>
#include <vector>

namespace ov::py {
namespace gil_detail {

constinit thread_local long lock_count __attribute__((tls_model("initial-exec"))) = 0;
std::atomic<bool> queue_exists{false};

namespace {
std::mutex queue_mutex;
std::vector<PyObject*>* queue = nullptr;
}  // namespace

void drain_queue() {
  std::vector<PyObject*> taken;
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (queue != nullptr) taken.swap(*queue);
  }
  // Decrefs run outside the mutex; a destructor that calls `release_reference` would otherwise
  // deadlock on it.
  for (PyObject* o : taken) Py_DECREF(o);
}

}  // namespace gil_detail

void release_reference(PyObject* o) {
  if (o == nullptr) return;
  if (gil_detail::lock_count > 0) {
    assert(PyGILState_Check());
    Py_DECREF(o);
    return;
  }
  std::lock_guard<std::mutex> lock(gil_detail::queue_mutex);
  if (gil_detail::queue == nullptr) gil_detail::queue = new std::vector<PyObject*>();
  gil_detail::queue->push_back(o);
  gil_detail::queue_exists.store(true, std::memory_order_relaxed);
}

}  // namespace ov::py
