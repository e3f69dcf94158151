"""PyBounds and PyUnbounded."""
import math

import pytest

import _ov
from _ov import PyBounds, PyUnbounded


@pytest.mark.parametrize("bounds,text,rep", [
    (PyBounds(), "Bounds(lower=None, upper=None)", "LazyBounds(lower=None, upper=None)"),
    (PyBounds(0, 1), "Bounds(lower=0, upper=1)", "LazyBounds(lower=0, upper=1)"),
    (PyBounds(PyUnbounded, 2.5), "Bounds(lower=Unbounded, upper=2.5)", "LazyBounds(lower=Unbounded, upper=2.5)"),
    (PyBounds.binary(), "Bounds(lower=0, upper=1)", "Bounds(lower=0, upper=1)"),
    (PyBounds.spin(), "Bounds(lower=-1, upper=1)", "Bounds(lower=-1, upper=1)"),
    (PyBounds.integer(), "Bounds(lower=0, upper=Unbounded)", "Bounds(lower=0, upper=Unbounded)"),
    (PyBounds(float("-inf"), float("nan")), "Bounds(lower=-inf, upper=NaN)", "LazyBounds(lower=-inf, upper=NaN)"),
])
def test_texts(bounds, text, rep):
    assert str(bounds) == text
    assert repr(bounds) == rep


def test_getters():
    b = PyBounds(PyUnbounded, 5)
    assert b.lower is PyUnbounded
    assert b.upper == 5.0 and type(b.upper) is float
    assert PyBounds(True).lower == 1.0
    assert PyBounds().lower is None and PyBounds().upper is None
    assert PyBounds(upper=3).upper == 3.0


@pytest.mark.parametrize("value", ["a", [1], PyBounds])
def test_unusable_side_is_refused(value):
    with pytest.raises(_ov.PyOrvoModelError) as info:
        PyBounds(value)
    assert info.value.args == ("Expected float, None, or 'Unbounded'",)


def test_subclass_of_unbounded_is_not_a_marker():
    class Sub(PyUnbounded):
        pass
    with pytest.raises(_ov.PyOrvoModelError):
        PyBounds(Sub)


def test_equality():
    assert PyBounds(0, 1) == PyBounds.binary()
    assert PyBounds.integer() == PyBounds.real()
    assert PyBounds() == PyBounds()
    nan = PyBounds(float("nan"))
    assert not (nan == nan) and nan != nan
    assert (PyBounds() == 1) is False and (PyBounds() != 1) is True
    with pytest.raises(TypeError):
        PyBounds() < PyBounds()
    with pytest.raises(TypeError):
        hash(PyBounds())


def test_presets_are_new_holders():
    assert PyBounds.binary() is not PyBounds.binary()


def test_capsules():
    b = PyBounds(1, 2)
    twin = PyBounds._from_capsule(b._to_capsule())
    assert twin == b
    with pytest.raises(ValueError):
        PyBounds._from_capsule(_ov.PyEnvironment()._to_capsule())


def test_unbounded():
    with pytest.raises(_ov.PyOrvoModelError) as info:
        PyUnbounded()
    assert info.value.args == ("Unbounded cannot be instantiated directly. Use the `Unbounded` type.",)
    u = PyUnbounded._from_capsule("builtins.capsule.unbounded")
    assert str(u) == repr(u) == "Unbounded"
    assert u._to_capsule() == "builtins.capsule.unbounded"
    assert PyBounds(u).lower is PyUnbounded
    with pytest.raises(_ov.PyOrvoModelError) as info:
        PyUnbounded._from_capsule("builtins.capsule.sense.min")
    assert info.value.args == ("internal OrvoModel error: 'unknown unbounded capsule: builtins.capsule.sense.min'",)
    with pytest.raises(TypeError):
        PyUnbounded._from_capsule(1)


def test_infinite_and_reversed_sides_are_kept():
    b = PyBounds(5, -math.inf)
    assert b.lower == 5.0 and b.upper == -math.inf
