"""PyExpression: construction, shape, arithmetic, in-place updates, powers,
term listing, lookups, evaluation, substitution, separation, equality, capsules."""
import math
import random
import signal
import sys

import pytest

import _ov
from _ov import (PyConstant, PyEnvironment, PyExpression, PyExpressionIterator, PyHigherOrder, PyModel, PySense,
                 PyLinear, PyQuadratic, PyVariable, PyVtype)

from helpers import lin


@pytest.fixture
def y(env):
    return PyVariable("y", PyVtype.Binary, env=env)


@pytest.fixture
def z(env):
    return PyVariable("z", PyVtype.Integer, env=env)


def quad(e):
    return [(u.name, v.name, b) for u, v, b in e.quadratic_items()]


def terms(e):
    out = []
    for view, bias in e.items():
        match view:
            case PyConstant():
                out.append(((), bias))
            case PyLinear(v):
                out.append(((v.name,), bias))
            case PyQuadratic(a, b):
                out.append(((a.name, b.name), bias))
            case PyHigherOrder(vs):
                out.append((tuple(v.name for v in vs), bias))
    return out


# ---- construction and shape ----

def test_constructors(env):
    with pytest.raises(_ov.PyNoActiveEnvironmentFoundError):
        PyExpression()
    with pytest.raises(_ov.PyNoActiveEnvironmentFoundError):
        PyExpression(None)
    with env:
        e = PyExpression()
    assert e.environment == env and e.degree() == 0 and e.is_constant()
    assert e.variables() == [] and e.num_variables == 0
    assert PyExpression.const(3, env).get_offset() == 3.0
    assert PyExpression.const(True, env).get_offset() == 1.0
    assert math.copysign(1, PyExpression.const(-0.0, env).get_offset()) == 1.0
    with pytest.raises(TypeError, match="^argument 'val': "):
        PyExpression.const("a", env)
    with pytest.raises(TypeError) as info:
        PyExpression(3)
    assert info.value.args == ("argument 'env': Expected (Py)Environment",)


def test_subclass(env):
    class Sub(PyExpression):
        pass
    assert type(Sub(env)) is Sub
    assert type(Sub.const(1, env)) is PyExpression


def test_deep_clone_many(env, x, y):
    a, b = x + 1, 2 * y
    clones = PyExpression.deep_clone_many((a, b))
    assert [lin(c) for c in clones] == [lin(a), lin(b)]
    assert clones[0].environment == clones[1].environment != env
    assert PyExpression.deep_clone_many([]) == []
    with pytest.raises(TypeError) as info:
        PyExpression.deep_clone_many("ab")
    assert info.value.args == ("argument 'exprs': Can't extract `str` to `Vec`",)
    other = PyVariable("o", PyVtype.Binary, env=PyEnvironment())
    with pytest.raises(_ov.PyDifferentEnvsError):
        PyExpression.deep_clone_many([a, other + 1])


def test_shape_queries(env, x, y, z):
    assert (3 * z + x * y).variables()[0].name == "z"
    assert [v.name for v in (3 * z + x * y).variables()] == ["z", "x", "y"]
    e = z * z
    assert e.degree() == 2 and [v.name for v in e.variables()] == ["z"]
    zero = x - x
    assert zero.degree() == 1 and not zero.is_constant()
    assert (x * y).has_quadratic() and not x.__add__(1).has_quadratic()
    inv = PyExpression(env) + ~x
    assert inv.variables() == [] and inv.num_variables == 0 and inv.degree() == 1


# ---- arithmetic ----

def test_results_are_new_objects(x, y):
    e = x + y
    a, b = e + 0, e * 1
    assert a is not e and b is not e and lin(a) == lin(e) == lin(b)
    assert (e * 0).linear_items() == [] and (e * 0).get_offset() == 0.0
    assert lin(e - e) == [("x", 0.0), ("y", 0.0)]
    assert lin(3 - e) == [("x", -1.0), ("y", -1.0)] and (3 - e).get_offset() == 3.0
    assert lin(2 * e) == lin(e * 2)


@pytest.mark.parametrize("op", [
    lambda e: e / 2, lambda e: +e, lambda e: abs(e), lambda e: 2 ** e, lambda e: e ** 2.5,
    lambda e: pow(e, 2, 2.5), lambda e: e + "a",
])
def test_unsupported(x, op):
    with pytest.raises(TypeError):
        op(x + 1)


def test_in_place_keeps_identity_and_changes_shared_holders(x, y):
    e = x + 1
    twin = PyExpression._from_capsule(e._to_capsule())
    ident = e
    e += y
    e -= 2
    e *= 3
    assert e is ident
    assert lin(twin) == [("x", 3.0), ("y", 3.0)] and twin.get_offset() == -3.0


@pytest.mark.parametrize("op", ["+=", "-=", "*="])
def test_in_place_with_itself_rebinds_to_a_new_object(x, op):
    e = x + 1
    old = e
    expected = {"+=": [("x", 2.0)], "-=": [("x", 0.0)], "*=": [("x", 3.0)]}[op]
    exec(f"e {op} e", {}, scope := {"e": e})
    e = scope["e"]
    assert e is not old and lin(old) == [("x", 1.0)] and lin(e) == expected


def test_in_place_with_a_twin_of_the_same_holder_does_not_hang(x):
    e = x + 1
    twin = PyExpression._from_capsule(e._to_capsule())
    e += twin
    assert lin(e) == [("x", 2.0)] and e.get_offset() == 2.0
    e *= twin
    e -= twin
    assert lin(twin) == lin(e)


def test_in_place_error_leaves_receiver_unchanged(x):
    e = x + 1
    other = PyVariable("o", PyVtype.Binary, env=PyEnvironment())
    for op in ("e += other", "e -= other", "e *= other", "e += other + 1"):
        with pytest.raises(_ov.PyDifferentEnvsError):
            exec(op, {}, {"e": e, "other": other})
    assert lin(e) == [("x", 1.0)] and e.get_offset() == 1.0


def test_powers(env, x, z):
    e = z + 1
    assert (e ** 0).get_offset() == 1.0 and (e ** 0).linear_items() == []
    assert (PyExpression(env) ** 0).get_offset() == 1.0
    assert (e ** 1).is_equal(e) and (e ** 1) is not e
    assert (e ** 2).is_equal(e * e) and pow(e, 2, None).is_equal(e * e)
    with pytest.raises(ValueError) as info:
        e ** -1
    assert info.value.args == ("Expected a non-negative number, received: -1",)
    for modulo in (5, 0):
        with pytest.raises(_ov.PyOrvoModelError) as info:
            pow(e, 2, modulo)
        assert info.value.args == ("the 'modulo' parameter is not supported.",)
    f = e
    f **= 2
    assert f is e and e.is_equal((z + 1) * (z + 1))
    with pytest.raises(TypeError):
        f **= 2.5
    # A settling power of a binary expression is computed without running every step.
    assert lin(x ** (2 ** 62)) == [("x", 1.0)]


@pytest.fixture
def interrupt_soon():
    """Delivers SIGINT to the process shortly after the test starts; the
    module holds the interpreter lock throughout, so no Python thread could."""
    def start():
        signal.setitimer(signal.ITIMER_REAL, 0.2)
    previous = signal.signal(signal.SIGALRM, signal.default_int_handler)
    yield start
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


def test_a_huge_power_can_be_interrupted(z, interrupt_soon):
    interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        (z + 1) ** (10 ** 12)
    e = z + 1
    interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        e **= 10 ** 12
    assert lin(e) == [("z", 1.0)] and e.get_offset() == 1.0
    interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        z ** (10 ** 12)


# ---- sums of many terms in any id order ----

_BIASES = [1.0, -1.0, 2.5, -2.5, 1e16, -1e16, 0.0, -0.0, 0.1, -7.25, 3e-320, math.inf, -math.inf, math.nan]


def _same(a, b):
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


def _ordered(terms, key, order):
    """The terms with their keys in the given order; terms of one key keep
    their relative order."""
    if order == "ascending":
        return sorted(terms, key=key)
    if order == "descending":
        groups = {}
        for t in terms:
            groups.setdefault(key(t), []).append(t)
        return [t for k in sorted(groups, reverse=True) for t in groups[k]]
    return terms


def _sum_by(way, env, elements, probe):
    """Adds the elements one at a time through one of the public ways."""
    if way == "quicksum":
        return _ov.quicksum(elements)
    if way == "quicksum_start":
        # A start takes quicksum's element-by-element road.
        return _ov.quicksum(elements, start=PyExpression(env))
    if way == "add_objective":
        m = PyModel("m", PySense.Min, env)
        for t in elements:
            m.add_objective(t + 0)
        return m.objective
    if way == "objective":
        m = PyModel("m", PySense.Min, env)
        o = m.objective
        for t in elements:
            o += t
        return m.objective
    if way == "objective_attr":
        m = PyModel("m", PySense.Min, env)
        for t in elements:
            m.objective += t  # the setter then receives the model's own view
        return m.objective
    e = 0 * PyVariable("first", PyVtype.Binary, env=env)
    for i, t in enumerate(elements):
        e += t
        if way == "reading" and i % 50 == 0:
            probe(e)  # reads between additions
    return e


@pytest.mark.parametrize("order", ["ascending", "descending", "shuffled"])
@pytest.mark.parametrize("way", ["quicksum", "quicksum_start", "in_place", "reading", "objective", "objective_attr",
                                 "add_objective"])
def test_linear_sums_in_any_order_add_each_id_in_arrival_order(order, way):
    rng = random.Random(3)
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Binary, env=env) for i in range(200)]
    terms = _ordered([(rng.randrange(200), rng.choice(_BIASES)) for _ in range(1200)], lambda t: t[0], order)
    elements = [xs[i] if b == 1.0 else b * xs[i] for i, b in terms]
    e = _sum_by(way, env, elements, lambda e: e.get_linear(xs[rng.randrange(200)]))
    expected, offset = {}, 0.0
    for i, b in terms:
        if b != 1.0:
            offset += 0.0 * b  # b * x carries the offset 0 * b
        if b != 0.0:
            expected[i] = expected[i] + b if i in expected else b
    # Entries whose sum is 0 stay, in ascending id order.
    got = e.linear_items()
    assert [v.name for v, _ in got] == [f"x{i}" for i in sorted(expected)]
    assert all(_same(b, expected[int(v.name[1:])]) for v, b in got)
    assert _same(e.get_offset(), offset)


@pytest.mark.parametrize("order", ["ascending", "descending", "shuffled"])
@pytest.mark.parametrize("way", ["quicksum", "quicksum_start", "in_place", "reading", "objective"])
def test_quadratic_sums_in_any_order_add_each_pair_in_arrival_order(order, way):
    rng = random.Random(4)
    env = PyEnvironment()
    zs = [PyVariable(f"z{i}", PyVtype.Integer, env=env) for i in range(120)]
    finite = [b for b in _BIASES if math.isfinite(b)]
    # Both orders of a pair, and squares, which integers keep.
    terms = [(rng.randrange(120), rng.randrange(120), rng.choice(finite)) for _ in range(1200)]
    terms = _ordered(terms, lambda t: (min(t[:2]), max(t[:2])), order)
    elements = [b * zs[u] * zs[v] for u, v, b in terms]
    e = _sum_by(way, env, elements, lambda e: e.get_quadratic(zs[rng.randrange(120)], zs[rng.randrange(120)]))
    expected = {}
    for u, v, b in terms:
        if b != 0.0:
            k = (min(u, v), max(u, v))
            expected[k] = expected.get(k, 0.0) + b
    got = [(int(u.name[1:]), int(v.name[1:]), b) for u, v, b in e.quadratic_items()]
    assert [(u, v) for u, v, _ in got] == sorted(expected)
    assert all(_same(b, expected[(u, v)]) for u, v, b in got)
    assert e.linear_items() == [] and e.get_offset() == 0.0


# ---- terms ----

def test_items_and_lists(env, x, y):
    e = 2 * x + 3 * x * y + 1
    assert terms(e) == [(("x",), 2.0), (("x", "y"), 3.0), ((), 1.0)]
    assert [str(v) for v, _ in e.items()] == ["Linear(x)", "Quadratic(x, y)", "Constant()"]
    assert terms(PyExpression(env)) == [] and terms(PyExpression.const(0.0, env)) == []
    assert terms(PyExpression.const(2.5, env)) == [((), 2.5)]
    zero = 2 * x + y - y
    assert terms(zero) == [(("x",), 2.0)] and lin(zero) == [("x", 2.0), ("y", 0.0)]
    assert quad(e) == [("x", "y", 3.0)] and e.higher_order_items() == []


def test_higher_order_terms(env, z):
    a = PyVariable("a", PyVtype.Integer, env=env)
    b = PyVariable("b", PyVtype.Integer, env=env)
    e = z * a * b
    assert terms(e) == [(("z", "a", "b"), 1.0)]
    (view, _), = list(e.items())
    assert str(view) == "HigherOrder(z, a, b)"
    assert [([v.name for v in vs], c) for vs, c in e.higher_order_items()] == [(["z", "a", "b"], 1.0)]
    assert e.get_higher_order([b, z, a]) == 1.0 and e.get_higher_order([z, a]) == 0.0
    assert e.has_higher_order() and e.degree() == 3


def test_iterator_is_a_snapshot(x, y):
    e = x + 0
    it = e.items()
    assert iter(it) is it
    e += y
    assert [t[1] for t in it] == [1.0]
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(StopIteration):
        next(it)


@pytest.mark.parametrize("cls", [PyExpressionIterator, PyConstant, PyLinear, PyQuadratic, PyHigherOrder])
def test_views_cannot_be_called(cls):
    with pytest.raises(TypeError):
        cls()


def test_view_of_a_square(z):
    (view, bias), = list((z * z).items())
    assert str(view) == "Quadratic(z, z)" and view.var_a.is_equal(view.var_b) and bias == 1.0


# ---- lookups ----

def test_lookups(env, x, y, z):
    e = 3 + 2 * x + 5 * x * y
    assert e.get_offset() == 3.0 and e.get_linear(x) == 2.0 and e.get_linear(z) == 0.0
    assert e.get_quadratic(x, y) == e.get_quadratic(y, x) == 5.0
    assert (x + 1).get_quadratic(x, y) == 0.0
    w = PyVariable("w", PyVtype.Binary, env=PyEnvironment())
    assert e.get_linear(w) == 2.0  # matched by id alone
    with pytest.raises(TypeError) as info:
        e.get_linear(3)
    assert info.value.args == ("argument 'var': Expected (Py)Variable",)
    with pytest.raises(TypeError) as info:
        e.get_higher_order("xy")
    assert info.value.args == ("argument 'vars': Can't extract `str` to `Vec`",)


# ---- evaluation ----

def test_evaluate_sample(env, x, y):
    e = 2 * x + 3 * y + 1
    assert e.evaluate_sample({"x": 1, "y": 0.5}) == 4.5
    assert e.evaluate_sample({x: 1, "y": 0, "ignored": 7}) == 3.0
    assert e.evaluate_sample({"x": 1, x: 0, "y": 0}) == 1.0
    with pytest.raises(_ov.PyVariableNotExistingError) as info:
        (2 * x).evaluate_sample({"x": 1})
    assert info.value.args == ("variable does not exist: y",)
    with pytest.raises(TypeError, match="^argument 'sample': failed to extract enum SampleIn"):
        e.evaluate_sample([1, 2])


def test_evaluate_inverted_binary(env, x, y):
    nx = ~x
    e = PyExpression(env) + nx
    assert e.evaluate_sample({"x": 1, "y": 0, "~x": 1}) == 0.0
    assert e.evaluate_sample({"x": 0, "y": 0}) == 1.0


def test_evaluating_a_removed_variable_is_an_error(env, x):
    # An expression decoded or exchanged with ids its environment lacks.
    vid, cap = x._to_capsule()
    ghost = PyVariable._from_capsule((5, cap))
    e = PyExpression(env)
    with pytest.raises(_ov.PyVariableNotExistingError):
        e + ghost


# ---- substitution and separation ----

def test_substitute(env, x, y, z):
    e = 2 * x + y
    r = e.substitute(x, z + 1)
    assert lin(r) == [("y", 1.0), ("z", 2.0)] and r.get_offset() == 2.0
    assert lin(e) == [("x", 2.0), ("y", 1.0)]
    assert lin(e.substitute(x, e)) == [("x", 4.0), ("y", 3.0)]
    assert lin(e.substitute(x, y)) == [("y", 3.0)]
    with pytest.raises(TypeError, match="^argument 'replacement': failed to extract enum Replacement"):
        e.substitute(x, 5)
    w = PyVariable("w", PyVtype.Binary, env=PyEnvironment())
    with pytest.raises(_ov.PyDifferentEnvsError):
        e.substitute(w, y)


def test_separate(env, x, y):
    e = 3 + 2 * x + 5 * x * y + 4 * y
    a, b = e.separate([x])
    assert lin(a) == [("x", 2.0)] and quad(a) == [("x", "y", 5.0)] and a.get_offset() == 0.0
    assert lin(b) == [("y", 4.0)] and quad(b) == [] and b.get_offset() == 3.0
    a, b = e.separate([])
    assert terms(a) == [] and b.is_equal(e)
    w = PyVariable("w", PyVtype.Binary, env=PyEnvironment())
    with pytest.raises(_ov.PyDifferentEnvsError):
        e.separate([w])


# ---- equality and capsules ----

def test_is_equal_and_equal_contents(env, x, y):
    assert (x + 1).is_equal(x + 2)
    assert not (2 * x).is_equal(2 * y)
    e = x + y
    assert e.is_equal(e)
    nan = x * float("nan")
    assert not nan.is_equal(nan)
    assert (x + 0).equal_contents(x + y) and not (x + y).equal_contents(x + 0)
    assert (x + 0).equal_contents(x + 3) and not (x + 3).equal_contents(x + 0)
    other = PyEnvironment()
    xo = PyVariable("x", PyVtype.Binary, env=other)
    PyVariable("y", PyVtype.Binary, env=other)
    assert not (x + 0).is_equal(xo + 0) and (x + 0).equal_contents(xo + 0)
    with pytest.raises(TypeError) as info:
        e.is_equal(3)
    assert info.value.args == ("argument 'other': Expected (Py)Expression",)


def test_capsules(x):
    e = x + 1
    twin = PyExpression._from_capsule(e._to_capsule())
    twin += 1
    assert e.get_offset() == 2.0
    with pytest.raises(ValueError) as info:
        PyExpression._from_capsule(PyEnvironment()._to_capsule())
    assert info.value.args == ("input is an unexpected capsule type.",)
    with pytest.raises(TypeError, match="^argument 'capsule': "):
        PyExpression._from_capsule(1)


def test_unhashable(x):
    with pytest.raises(TypeError):
        hash(x + 1)


def test_refcounts_stable(x, y):
    e = x + y
    before = sys.getrefcount(e)
    for _ in range(100):
        e + 1, e * e, e - y, 2 - e, -e, e ** 2, list(e.items()), e.linear_items(), e.variables()
        e.is_equal(e), e.separate([x]), e.substitute(x, y), e.evaluate_sample({"x": 1, "y": 1})
        e <= 3
    assert sys.getrefcount(e) == before
