"""quicksum."""
import array

import numpy as np
import pytest

import _ov
from _ov import PyEnvironment, PyExpression, PyVariable, PyVtype, quicksum

from helpers import lin


@pytest.fixture
def xs(env):
    return [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(4)]


def test_sums_variables_expressions_and_numbers(xs):
    e = quicksum([xs[0], 2 * xs[1], 3, xs[0] + 1])
    assert lin(e) == [("x0", 2.0), ("x1", 2.0)] and e.get_offset() == 4.0


def test_generator_and_array(xs):
    c = [1.0, 2.0, 3.0, 4.0]
    e = quicksum(c[i] * xs[i] for i in range(4))
    assert lin(e) == [(f"x{i}", c[i]) for i in range(4)]
    arr = np.array(xs, dtype=object).reshape(2, 2)
    assert lin(quicksum(arr)) == [(f"x{i}", 1.0) for i in range(4)]


def test_start_is_changed_in_place(xs):
    start = xs[0] + 0
    r = quicksum([xs[1]], start=start)
    assert lin(start) == [("x0", 1.0), ("x1", 1.0)]
    assert quicksum([], start=start).is_equal(start)
    with pytest.raises(TypeError) as info:
        quicksum([], start=3)
    assert info.value.args == ("argument 'start': Expected (Py)Expression",)


def test_start_among_the_elements_doubles_it(xs):
    start = xs[0] + 1
    twin = PyExpression._from_capsule(start._to_capsule())
    quicksum([start, twin], start=start)
    assert lin(start) == [("x0", 4.0)] and start.get_offset() == 4.0


def test_empty_iterable(env):
    with pytest.raises(_ov.PyStartCannotBeInferredError) as info:
        quicksum([])
    assert info.value.args == ("start cannot be inferred and no active environment found.",)
    with env:
        e = quicksum([])
    assert e.environment == env and e.get_offset() == 0.0
    with pytest.raises(_ov.PyStartCannotBeInferredError):
        quicksum([1, 2])


def test_attribute_carriers(xs):
    class V:
        _v = xs[2]

    class E:
        _expr = xs[3] + 1

    e = quicksum([V(), E()])
    assert lin(e) == [("x2", 1.0), ("x3", 1.0)] and e.get_offset() == 1.0


def test_errors(xs):
    other = PyVariable("o", PyVtype.Binary, env=PyEnvironment())
    start = xs[0] + 0
    with pytest.raises(_ov.PyDifferentEnvsError):
        quicksum([xs[1], other], start=start)
    assert lin(start) == [("x0", 1.0), ("x1", 1.0)]
    with pytest.raises(TypeError, match="failed to extract enum OpsOther"):
        quicksum([xs[0], "a"])
    with pytest.raises(TypeError):
        quicksum(3)
    with pytest.raises(AttributeError):
        quicksum(array.array("d", [1.0]))


def test_iteration_error(xs):
    def gen():
        yield xs[0]
        yield xs[1]
        raise KeyError("boom")

    with pytest.raises(KeyError):
        quicksum(gen())
    start = xs[2] + 0
    with pytest.raises(KeyError):
        quicksum(gen(), start=start)
    assert lin(start) == [("x0", 1.0), ("x1", 1.0), ("x2", 1.0)]


def test_refcounts_stable(xs):
    import sys
    items = [xs[0], 2 * xs[1], 3.0]
    start = xs[2] + 0
    before = [sys.getrefcount(o) for o in items + [start]]
    for _ in range(100):
        quicksum(items)
        quicksum(items, start=start)
    assert [sys.getrefcount(o) for o in items + [start]] == before
