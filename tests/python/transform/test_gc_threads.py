"""Objects that hold Python references take part in garbage collection, and
pass managers, pipelines and if-else passes stay on the thread that made them."""
import gc
import sys
import threading
import weakref

import pytest

import _ov
from _ov import (PyActionType, PyAnalysisCache, PyIfElsePass, PyPassManager, PyPipeline,
                 PyTransformationOutcome)
from tpasses import AddVariable, Analysis, Transform, small


class Holding(Transform):
    """A transformation that keeps a reference to whatever holds it."""
    name = "holding"


def collected(make):
    """Builds a cycle through `make(pass)`, drops it, and tells whether a
    collection freed the pass."""
    p = Holding()
    p.owner = make(p)
    ref = weakref.ref(p)
    del p
    gc.collect()
    return ref() is None


@pytest.mark.parametrize("make", [
    lambda p: PyPipeline([p]),
    lambda p: PyPassManager([p]),
    lambda p: PyPassManager([PyPipeline([PyPipeline([p])])]),
    lambda p: PyIfElsePass([], lambda c, p=p: True, PyPipeline([p]), PyPipeline([])),
    lambda p: PyPassManager([PyIfElsePass([], lambda c: True, PyPipeline([]), PyPipeline([p]))]),
    lambda p: PyTransformationOutcome(small(), PyActionType.DidNothing, p),
])
def test_cycles_through_python_passes_are_collected(make):
    assert collected(make)


def test_a_condition_that_refers_to_its_pass_is_collected():
    class Cond:
        def __call__(self, cache):
            return True

    c = Cond()
    ie = PyIfElsePass([], c, PyPipeline([]), PyPipeline([]))
    c.ie = ie
    ref = weakref.ref(c)
    del c, ie
    gc.collect()
    assert ref() is None


def test_caches_and_irs_holding_python_results_are_collected():
    class Result:
        pass

    r = Result()
    ir = PyPassManager([Analysis("a", result=r)]).run(small())
    cache = ir.cache
    r.ir, r.cache = ir, cache
    ref = weakref.ref(r)
    del r, ir, cache
    gc.collect()
    assert ref() is None


@pytest.mark.parametrize("make", [
    lambda: PyPipeline([Transform()]),
    lambda: PyPassManager([Transform()]),
    lambda: PyAnalysisCache(),
    lambda: PyTransformationOutcome(small(), PyActionType.DidNothing),
])
def test_gc_tracked_and_reference_counts_steady(make):
    obj = make()
    assert gc.is_tracked(obj)
    t = Transform()
    before = sys.getrefcount(t)
    for _ in range(3):
        PyPassManager([t, PyPipeline([t])]).run(small())
    assert sys.getrefcount(t) == before


def test_a_run_leaves_no_references_behind():
    t, a = AddVariable(), Analysis("a", result=object())
    counts = (sys.getrefcount(t), sys.getrefcount(a), sys.getrefcount(a.result))
    pm = PyPassManager([t, a])
    for _ in range(3):
        ir = pm.run(small())
        del ir
    del pm
    assert (sys.getrefcount(t), sys.getrefcount(a), sys.getrefcount(a.result)) == counts


def on_thread(f):
    box = {}

    def body():
        try:
            box["value"] = f()
        except BaseException as e:  # the binding layer's panic exception is a BaseException
            box["error"] = e

    th = threading.Thread(target=body)
    th.start()
    th.join()
    return box


@pytest.mark.parametrize("make,path,use", [
    (lambda: PyPassManager([]), "vudiredez_ezezid::transform::pass_manager::PyPassManager",
     lambda o: o.run(small())),
    (lambda: PyPassManager([]), "vudiredez_ezezid::transform::pass_manager::PyPassManager", str),
    (lambda: PyPipeline([]), "vudiredez_ezezid::transform::pipeline::PyPipeline", len),
    (lambda: PyPipeline([]), "vudiredez_ezezid::transform::pipeline::PyPipeline", lambda o: o.add(Transform())),
    (lambda: PyIfElsePass([], print, PyPipeline([]), PyPipeline([])),
     "vudiredez_ezezid::transform::ifelse::PyIfElsePass", lambda o: PyPipeline([o])),
])
def test_use_on_another_thread_is_stopped(make, path, use):
    obj = make()
    box = on_thread(lambda: use(obj))
    err = box["error"]
    assert not isinstance(err, Exception)
    assert f"{path} is unsendable, but sent to another thread" in str(err)
    use(obj)


def test_a_pipeline_of_another_thread_inside_a_manager():
    p = PyPipeline([Transform()])
    box = on_thread(lambda: PyPassManager([p]).run(small()))
    assert isinstance(box["error"], _ov.PyInternalPanicError)
    assert "PyPipeline is unsendable, but sent to another thread" in str(box["error"])


def test_release_on_another_thread_is_reported():
    seen = []
    old = sys.unraisablehook
    sys.unraisablehook = lambda u: seen.append(u)
    try:
        holder = [PyPipeline([])]
        on_thread(lambda: (holder.clear(), None)[1])
    finally:
        sys.unraisablehook = old
    assert len(seen) == 1 and type(seen[0].exc_value) is RuntimeError
    assert str(seen[0].exc_value) == ("vudiredez_ezezid::transform::pipeline::PyPipeline is unsendable, "
                                      "but is being dropped on another thread")


def test_shared_results_survive_collections():
    """One Python result stands in the run's cache, in log records and in every
    copy handed out; collections in between must leave each holder valid."""
    class Tagged(Transform):
        name = "tagged"

        def _run(self, model, cache):
            return model, PyActionType.DidTransform, self.tag

    t = Tagged()
    t.tag = ["not", "texts", 1]
    meta_results = []
    pm = PyPassManager([t, PyPipeline([t, Analysis("a", result=t.tag)]), t])
    for _ in range(5):
        ir = pm.run(small())
        caches = [ir.cache for _ in range(3)]
        gc.collect()
        meta_results.append((ir, caches))
    del t
    gc.collect()
    for ir, caches in meta_results:
        assert ir.cache["tagged"] == ["not", "texts", 1]
        assert all(c["a"] is c["tagged"] for c in caches)
    tag = meta_results[0][0].cache["tagged"]
    before = sys.getrefcount(tag)
    del meta_results, caches, ir, pm
    gc.collect()
    assert sys.getrefcount(tag) == 2 and before > 2
