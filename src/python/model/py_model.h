// `PyModel`: a handle to a shared model and a handle to its metadata map.
// The `objective` and `constraints` properties give live views onto the
// model's own holder; everything else crosses by copy. A source that may be
// a view of this very model is copied before the model's write lock is
// taken, so no call waits on a lock its own thread holds.
#pragma once

#include <utility>

#include "core/model/model.h"
#include "core/util/shared.h"
#include "python/binding/args.h"
#include "python/model/py_model_metadata.h"

namespace ov::py {

struct ModelHandles {
  Shared<Model> model;
  SharedMetadata metadata;
};

struct PyModel {
  using Value = ModelHandles;
  static constexpr bool kThreadBound = false;
  static ClassCell& cell();

  // A new holder for `m` and a new empty metadata map.
  static ModelHandles share_model(Model m) {
    return ModelHandles{Shared<Model>::make(std::move(m)), PyModelMetadata::new_shared()};
  }
  // A copy of the model (environment shared) with empty metadata.
  static ModelHandles snapshot(const Shared<Model>& m) { return share_model(m.read()->clone()); }
};

// A model argument: a `PyModel` or an object whose `_m` is one; always a
// snapshot, so the callee never changes the caller's model.
PyResult<ModelHandles> extract_model(PyObject* o);

template <>
struct FromPy<ModelHandles> {
  static PyResult<ModelHandles> convert(PyObject* o) { return extract_model(o); }
};

// A model argument taken as the caller's own holder, not copied: for members
// that read it under its read lock, held until they are done, and run no
// Python code meanwhile, which gives what reading a snapshot would. Accepts
// and refuses what `extract_model` does.
struct ModelInPlace {
  Shared<Model> model;
};
PyResult<ModelInPlace> extract_model_in_place(PyObject* o);

template <>
struct FromPy<ModelInPlace> {
  static PyResult<ModelInPlace> convert(PyObject* o) { return extract_model_in_place(o); }
};

}  // namespace ov::py
