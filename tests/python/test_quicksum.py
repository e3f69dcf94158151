"""quicksum."""
import array
import math

import numpy as np
import pytest

import _ov
from _ov import PyEnvironment, PyExpression, PyModel, PySense, PyVariable, PyVtype, quicksum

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


@pytest.mark.parametrize("wrap", [list, tuple, iter])
def test_an_expression_held_for_change_is_refused(xs, wrap):
    # `e += obj` holds e for change while it reads obj's `_expr`: a sum over
    # e from there is refused, read in place or from a generator alike. (The
    # refused in-place addition then falls back to `e + obj`, which sums.)
    e = xs[0] + 0
    refused = []

    class Carrier:
        @property
        def _expr(self):
            try:
                return quicksum(wrap([e, 1]))
            except RuntimeError as err:
                refused.append(str(err))
                raise

    e += Carrier()
    assert refused == ["Already mutably borrowed"]
    assert lin(e) == [("x0", 2.0)] and e.get_offset() == 1.0


class _BadCarrier:
    _expr = 3


# Without start or active environment, the environment scan runs over every
# element before anything is added: its errors win over an earlier element's
# addition error, and the last environment found decides.
@pytest.mark.parametrize("elements, error, text", [
    (lambda a, b: [a, b], _ov.PyDifferentEnvsError, "different environments encountered"),
    (lambda a, b: [b, 2, a], _ov.PyDifferentEnvsError, "different environments encountered"),
    (lambda a, b: [a, b, _BadCarrier()], TypeError, "'int' object cannot be cast as 'PyExpression'"),
    (lambda a, b: [10 ** 400], _ov.PyStartCannotBeInferredError,
     "start cannot be inferred and no active environment found."),
    (lambda a, b: [10 ** 400, a], TypeError, "failed to extract enum OpsOther"),
])
def test_error_order_without_start(xs, elements, error, text):
    other = PyVariable("o", PyVtype.Binary, env=PyEnvironment())
    with pytest.raises(error) as info:
        quicksum(elements(xs[0], other))
    assert info.value.args[0].startswith(text)


def test_constant_adds_in_element_order(env, xs):
    # Numbers before the first element with an environment count as well.
    e = quicksum([0.1, 0.2, xs[0], 0.3])
    assert e.get_offset() == (0.1 + 0.2) + 0.3 and e.environment == env
    assert math.copysign(1.0, quicksum([-0.0, xs[0]]).get_offset()) == 1.0
    e = quicksum((xs[0], 2.5 * xs[1], True))
    assert lin(e) == [("x0", 1.0), ("x1", 2.5)] and e.get_offset() == 1.0
    with env:
        assert quicksum(np.array([1.5, 2.5])).get_offset() == 4.0
    m = PyModel("m", PySense.Min, env)
    m.objective = xs[2] + 1
    e = quicksum([m.objective, xs[2], 2])
    assert lin(e) == [("x2", 2.0)] and e.get_offset() == 3.0 and lin(m.objective) == [("x2", 1.0)]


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
