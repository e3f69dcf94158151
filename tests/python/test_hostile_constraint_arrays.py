"""Object arrays given as constraints by hostile code: an ndarray subclass whose
`tolist()` raises or hands out a list it then empties, answers of `ndim`,
`dtype.kind` and `__class__` that raise or are of another type; and internal
failures reported while a Python exception is pending, at the guard and at an
entry. The cases that would end the process when mishandled run in a fresh
interpreter."""
import pathlib
import subprocess
import sys
import threading
import types

import numpy as np
import pytest

import _ov
import _ov_testing as t
from _ov import PyConstraintCollection, PyEnvironment, PyModel, PySense, PyVariable, PyVtype

HERE = pathlib.Path(__file__).resolve().parent


def run_fresh(code):
    """Runs `code` in a fresh interpreter, after importing NumPy. It inherits
    this one's environment: the build tree on the path and, under `make asan`,
    the preloaded sanitizer runtime."""
    code = (f"import sys; sys.path.insert(0, {str(HERE)!r}); import build_tree; "
            f"build_tree.import_numpy_unwatched()\n{code}")
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, f"exit status {r.returncode}: {r.stderr[-4000:]}"


def isolated(case, *args):
    """Runs `case(*args)`, a function of this file, in a fresh interpreter."""
    run_fresh(f"import {pathlib.Path(__file__).stem} as m; m.{case.__name__}(*{args!r})")


def once(exc, then):
    """A callable that raises `exc` on its first call and answers `then()` after,
    so that a site that drops the exception and asks again would succeed."""
    calls = []

    def f(*_):
        calls.append(None)
        if len(calls) == 1:
            raise exc
        return then()
    return f


def two_constraints(x):
    return [x <= 1, x >= 0]


def target_of(kind):
    """A variable, the insertion and the count of a receiver, by caller: a
    model, a collection's method, a collection's `+=`."""
    env = PyEnvironment()
    x = PyVariable("x", PyVtype.Binary, env=env)
    if kind == "model":
        target = PyModel("m", PySense.Min, env)
        return x, target.add_constraints, lambda: target.num_constraints
    target = PyConstraintCollection()
    if kind == "collection":
        return x, target.add_constraints, lambda: len(target)

    def add(a, name):
        nonlocal target
        target += a
    return x, add, lambda: len(target)


ADDERS = ["model", "collection", "+="]


# ---------------------------------------------------------------------------
# `tolist()` of the array.

class Arr(np.ndarray):
    pass


def object_array(items, cls=Arr):
    a = np.empty(len(items), dtype=object)
    a[:] = items
    return a.view(cls)


def tolist_raises(kind, exc_name):
    exc = {"ValueError": ValueError("no list"), "KeyboardInterrupt": KeyboardInterrupt(),
           "MemoryError": MemoryError(), "SystemExit": SystemExit(3)}[exc_name]

    class Raising(np.ndarray):
        tolist = once(exc, lambda: [])

    x, add, count = target_of(kind)
    with pytest.raises(BaseException) as info:
        add(object_array(two_constraints(x), Raising), None)
    assert info.value is exc
    assert count() == 0


@pytest.mark.parametrize("kind", ADDERS)
@pytest.mark.parametrize("exc_name", ["ValueError", "KeyboardInterrupt", "MemoryError", "SystemExit"])
def test_an_exception_of_tolist_comes_out_as_raised(kind, exc_name):
    isolated(tolist_raises, kind, exc_name)


@pytest.mark.parametrize("kind", ADDERS)
def test_a_tolist_that_gives_no_list_is_an_internal_panic(kind):
    class Tuples(np.ndarray):
        def tolist(self):
            return tuple(np.ndarray.tolist(self))

    x, add, count = target_of(kind)
    with pytest.raises(_ov.PyInternalPanicError) as info:
        add(object_array(two_constraints(x), Tuples), None)
    assert info.value.args == ("internal panic: no read-only view of the constraint array",)
    assert count() == 0


def list_emptied_while_read(kind):
    x, add, count = target_of(kind)
    held = []

    class Clears:
        @property
        def _c(self):
            held.clear()
            return x <= 1

    held.extend([Clears(), x >= 0, x <= 2, x >= 1])

    class Keeps(np.ndarray):
        def tolist(self):
            return held

    add(object_array([None] * 4, Keeps), None)
    assert count() == 1


@pytest.mark.parametrize("kind", ADDERS)
def test_a_list_emptied_by_an_element_is_read_to_its_new_end(kind):
    isolated(list_emptied_while_read, kind)


@pytest.mark.parametrize("kind", ADDERS)
def test_an_interrupt_from_an_element_comes_out_unchanged(kind):
    # Not wrapped as the element's conversion error, and nothing inserted.
    x, add, count = target_of(kind)
    raised = KeyboardInterrupt()

    class Element:
        _c = property(once(raised, lambda: x <= 1))

    with pytest.raises(KeyboardInterrupt) as info:
        add(object_array([Element(), x >= 0]), None)
    assert info.value is raised
    assert count() == 0


# ---------------------------------------------------------------------------
# What makes an object array: answers of another type, and answers that raise.

class NotAnArray:
    """Mixed into an object that must be read as a plain sequence: taken as an
    object array, its elements would be read through `tolist()`, which fails
    the case."""

    def tolist(self):
        raise AssertionError("read as an object array")


class KindOf(NotAnArray, np.ndarray):
    """An object array whose `dtype` answers an object with the given `kind`."""
    kind = None

    @property
    def dtype(self):
        return types.SimpleNamespace(kind=type(self).kind)


class NdimOf(NotAnArray, np.ndarray):
    value = None

    @property
    def ndim(self):
        return type(self).value


class Posing(NotAnArray, list):
    """A list that says it is an object array."""
    __class__ = property(lambda self: np.ndarray)
    ndim = 1
    dtype = types.SimpleNamespace(kind=b"O")


ODD_ANSWERS = {
    "kind bytes": (KindOf, "kind", b"O"),
    "kind float": (KindOf, "kind", 1.5),
    "kind list": (KindOf, "kind", ["O"]),
    "kind huge int": (KindOf, "kind", 10**400),
    "ndim huge": (NdimOf, "value", 10**400),
    "ndim str": (NdimOf, "value", "1"),
    "ndim float": (NdimOf, "value", 1.0),
    "posing list": (Posing, None, None),
}


def odd_answer_read_as_sequence(row):
    cls, attr, value = ODD_ANSWERS[row]
    if attr is not None:
        setattr(cls, attr, value)
    x, add, count = target_of("model")
    cs = two_constraints(x)
    a = Posing(cs) if cls is Posing else object_array(cs, cls)
    assert len(add(a, None)) == 2


@pytest.mark.parametrize("row", ODD_ANSWERS)
def test_an_odd_answer_refuses_the_array_form_and_the_object_reads_as_a_sequence(row):
    isolated(odd_answer_read_as_sequence, row)


def raising_ndim(exc, x):
    class A(NotAnArray, np.ndarray):
        ndim = property(once(exc, lambda: 1))
        # Looked up by a site that went on with an exception pending.
        dtype = property(lambda self: np.dtype(object))
    return object_array(two_constraints(x), A)


def raising_kind(exc, x):
    class Dtype:
        kind = property(once(exc, lambda: "O"))
    dtype = Dtype()

    class A(NotAnArray, np.ndarray):
        dtype = property(lambda self: dtype)
    return object_array(two_constraints(x), A)


def raising_index_of_ndim(exc, x):
    class Axes:
        __index__ = once(exc, lambda: 1)
    axes = Axes()

    class A(NotAnArray, np.ndarray):
        ndim = property(lambda self: axes)
    return object_array(two_constraints(x), A)


def raising_class(exc, x):
    class Asks(NotAnArray, list):
        __class__ = property(once(exc, lambda: np.ndarray))
    return Asks(two_constraints(x))


@pytest.mark.parametrize("kind", ADDERS)
@pytest.mark.parametrize("make", [raising_ndim, raising_index_of_ndim, raising_kind, raising_class],
                         ids=["ndim", "ndim.__index__", "dtype.kind", "__class__"])
@pytest.mark.parametrize("exc_type", [KeyboardInterrupt, SystemExit, ValueError])
def test_a_raising_answer_passes_through_or_refuses_the_array_form(kind, make, exc_type):
    exc = exc_type()
    x, add, count = target_of(kind)
    a = make(exc, x)
    if issubclass(exc_type, Exception):
        # An ordinary error refuses the form; the object reads as a sequence
        # (taken as an array, its `tolist()` would fail the call).
        add(a, None)
        assert count() == 2
        return
    with pytest.raises(exc_type) as info:
        add(a, None)
    assert info.value is exc
    assert count() == 0


# ---------------------------------------------------------------------------
# An internal failure reported while a Python exception is pending.

@pytest.mark.parametrize("exc_type", [ValueError, KeyboardInterrupt])
@pytest.mark.parametrize("call, cls, text", [
    (t.guarded_fail_after_call, t.PyInternalPanicError, "internal panic: the call raised"),
    (t.unguarded_fail_after_call, t.InternalFailure, "the call raised"),
], ids=["guard", "entry"])
def test_a_failure_with_an_exception_pending_keeps_it_as_context(exc_type, call, cls, text):
    pending = exc_type("pending")

    def raiser():
        raise pending
    with pytest.raises(BaseException) as info:
        call(raiser)
    assert type(info.value) is cls and info.value.args == (text,)
    assert info.value.__context__ is pending


# A script of its own, not `isolated`: importing this file would make the
# class (the parametrize list above reads it), and the case must reach its
# first use with the class not yet made.
FIRST_USE_WITH_AN_EXCEPTION_PENDING = """
import _ov_testing as t

def raiser():
    raise ValueError("pending")

caught = None
try:
    t.unguarded_fail_after_call(raiser)
except BaseException as e:
    caught = e
assert type(caught) is t.InternalFailure, repr(caught)
assert type(caught.__context__) is ValueError, repr(caught.__context__)
"""


def test_the_failure_class_is_made_on_first_use_even_with_an_exception_pending():
    run_fresh(FIRST_USE_WITH_AN_EXCEPTION_PENDING)


def test_a_release_reported_as_unraisable_keeps_the_exception_being_raised():
    holder = [t.Pinned()]
    raised = ValueError("kept")

    def items():
        yield holder.pop()
        raise raised

    seen, reports = [], []

    def run():
        # `list` drops what it has gathered, the pinned object, in this thread
        # with the exception pending.
        try:
            list(items())
        except BaseException as e:
            seen.append(e)
    saved, sys.unraisablehook = sys.unraisablehook, reports.append
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        sys.unraisablehook = saved
    assert seen == [raised]
    assert [type(r.exc_value) for r in reports] == [RuntimeError]
